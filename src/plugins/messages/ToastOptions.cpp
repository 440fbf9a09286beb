// Reading toast options and placing the box.

#include "plugins/messages/ToastOptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/ColorText.h"

namespace odl {
namespace {

// The integer at the start of a text (after white space and an optional sign), or 0.
long leadingInteger(const std::string& text) {
  // Parsed as a double and then truncated toward zero, so "12.7px" gives 12, "-3.9" gives -3 and
  // "1e3" gives 1000. A text without a leading number, or one such as "inf", gives 0.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return 0;
  // Converting a double that the target type cannot hold is undefined, hence the clamp before the
  // cast. The bound of 1e15 presumes a 64-bit long.
  return static_cast<long>(std::clamp(value, -1e15, 1e15));
}

// A number, or a text that is one; nothing otherwise.
std::optional<double> numberOf(const Value* value) {
  if (!value) return std::nullopt;
  if (value->isNumber()) return value->asDouble();
  if (!value->isString()) return std::nullopt;
  const std::string& text = value->asString();
  // The number only has to open the text: "14px" reads as 14. `end` still at the start means that
  // nothing was read.
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(number)) return std::nullopt;
  return number;
}

long integerOf(const Value* value) {
  if (!value) return 0;
  if (value->isNumber()) {
    const double number = value->asDouble();
    return std::isfinite(number) ? static_cast<long>(std::clamp(number, -1e15, 1e15)) : 0;
  }
  return value->isString() ? leadingInteger(value->asString()) : 0;
}

// A missing key, a value that is no number and a negative number all give the fallback, so one bad
// styling entry leaves the others in force.
double numberSetting(const std::optional<Dictionary>& styling, const char* key, double fallback) {
  if (!styling) return fallback;
  const auto number = numberOf(styling->find(key));
  return number && *number >= 0 ? *number : fallback;
}

// The fallback covers a missing or non-string value. A string is passed to colorFromHexString
// whatever it holds, and its result is used.
Color colorSetting(const std::optional<Dictionary>& styling, const char* key, Color fallback) {
  if (!styling) return fallback;
  const Value* value = styling->find(key);
  return value && value->isString() ? colorFromHexString(value->asString()) : fallback;
}

}  // namespace

double toastDurationSeconds(const Value* duration) {
  if (!duration) return 0;
  if (duration->isString()) {
    const std::string text = asciiLowercase(duration->asString());
    if (text == "short") return 2.0;
    if (text == "long") return 4.0;
  }
  return static_cast<double>(std::max(0L, integerOf(duration))) / 1000.0;
}

std::optional<ToastOptions> readToastOptions(const Value& value) {
  // Static, so that the reference below has something lasting to bind to when the argument is no
  // dictionary. Such an argument then fails the position check like an empty one.
  static const Dictionary empty;
  const Dictionary& options = value.isDictionary() ? value.asDictionary() : empty;
  ToastOptions read;
  const Value* position = options.find("position");
  read.position = position && position->isString() ? position->asString() : "";
  // Letter case counts here, unlike in toastCenter: "Top" is refused.
  if (read.position != "top" && read.position != "center" && read.position != "bottom") {
    return std::nullopt;
  }
  // A missing or non-string message is no error at this point. It stays unset, and the presenter
  // then shows nothing.
  if (const Value* message = options.find("message"); message && message->isString()) {
    read.message = message->asString();
  }
  read.durationSeconds = toastDurationSeconds(options.find("duration"));
  read.addPixelsY = integerOf(options.find("addPixelsY"));
  if (const Value* data = options.find("data"); data && !data->isNull()) read.data = *data;
  if (const Value* styling = options.find("styling"); styling && styling->isDictionary()) {
    read.styling = styling->asDictionary();
  }
  return read;
}

std::string boundedToastText(const std::string& message) {
  // Four bytes hold at most one character, so the first kMaxToastCharacters * 4 + 4 bytes hold
  // more characters than are shown: only they are checked, however long the page's text is.
  const std::size_t enough = kMaxToastCharacters * 4 + 4;
  // The byte cut can split a character, but in valid text at least 1001 whole characters come
  // before the split one, so the loop below cuts ahead of it.
  const std::string text = toValidUtf8(std::string_view(message).substr(0, enough));
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Count code points by their first bytes; cut before the one past the bound.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    // The comparison uses the count before this character. At the 1001st first byte it is 1000, so
    // the text is cut right there and 1000 characters stay. A text of exactly 1000 never gets here
    // with that count and comes back without an ellipsis.
    if (characters++ == kMaxToastCharacters) return text.substr(0, at) + "\u2026";
  }
  return text;
}

// Each fallback is the value that the fresh ToastLook already holds, so the defaults are kept in
// that type alone. A textSize of 200 becomes 144.
ToastLook toastLook(const std::string& message, const std::optional<Dictionary>& styling) {
  ToastLook look;
  look.message = boundedToastText(message);
  look.cornerRadius = numberSetting(styling, "cornerRadius", look.cornerRadius);
  look.background = colorSetting(styling, "backgroundColor", look.background);
  look.horizontalPadding = numberSetting(styling, "horizontalPadding", look.horizontalPadding);
  look.verticalPadding = numberSetting(styling, "verticalPadding", look.verticalPadding);
  look.textSize = std::min(numberSetting(styling, "textSize", look.textSize), kMaxToastTextSize);
  look.textColor = colorSetting(styling, "textColor", look.textColor);
  return look;
}

// An opacity of 1.5 is drawn as 1, while a negative one falls back to 0.8 rather than to 0.
double toastOpacity(const std::optional<Dictionary>& styling) {
  return std::min(1.0, numberSetting(styling, "opacity", 0.8));
}

Size toastBoxSize(const ToastLook& look, Size textSize) {
  return {textSize.width + 2 * look.horizontalPadding, textSize.height + 2 * look.verticalPadding};
}

// Positive added pixels move the box down for every position. With bounds 400 by 800, a box 60
// high and nothing added, "top" gives y = 30 + 12 + 20 = 62 and "bottom" gives 800 - 30 - 12 - 20
// = 738, which leaves 32 between the box and the edge in both cases.
Point toastCenter(const std::string& position, const Rect& bounds, double boxHeight,
                  long addedPixelsY) {
  const double a = static_cast<double>(addedPixelsY);
  const double x = bounds.width / 2;
  const std::string name = asciiLowercase(position);
  if (name == "top") return {x, boxHeight / 2 + a + 12 + 20};
  if (name == "center") return {x, bounds.height / 2 + a};
  if (name != "bottom") log("Warning: Invalid position for toast.");
  return {x, bounds.height - boxHeight / 2 - 12 - 20 + a};
}

}  // namespace odl
