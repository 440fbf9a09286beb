/*
 * Stores settings under lower-cased names and turns their values into booleans, numbers or text.
 * Lookups go through ondrelSettingForKey, which lower-cases the requested name just as
 * setOndrelSetting does when storing, so an entry put into the dictionary under a name with
 * capitals would not be found. The boolean and number readers build on that lookup and fall back
 * to the caller's default when the key is missing. Text becomes a number through a scanner that
 * measures the leading number before std::from_chars converts it. plainBoolValue works on a value
 * already looked up.
 */
#include "bridge/ODLPreferences.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/Log.h"
#include "base/VerboseLog.h"

namespace odl {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the decimal number ([sign] digits [. digits] [exponent]) at the start of
// `text`, 0 when there is none.
std::size_t decimalNumberLength(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  // Digits on either side of the point are enough: "5." and ".5" both count, while "-", "." and
  // "+.e3" have length 0.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is scanned with a second index and accepted only if a digit follows: "2em" has
    // length 1 ("2"), "2e-3x" has length 4 ("2e-3").
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Reads the leading number of a text the way a single-precision text reading does.
float leadingFloat(std::string_view text) {
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
  const std::size_t length = decimalNumberLength(text);
  if (length == 0) return 0;
  std::string_view number = text.substr(0, length);
  const bool negative = number.front() == '-';
  // from_chars does not accept a leading plus, so the sign is taken off here and a minus is
  // applied to the result.
  if (number.front() == '+' || number.front() == '-') number.remove_prefix(1);
  // from_chars does not depend on the process locale.
  float value = 0;
  const char* const first = number.data();
  const char* const last = first + number.size();
  if (std::from_chars(first, last, value).ec == std::errc::result_out_of_range) {
    // Beyond single precision: huge values read as infinity, tiny ones as zero.
    double wide = 0;
    const auto wideResult = std::from_chars(first, last, wide);
    // Out of range can mean too big or too small, and the double tells which: "1e39" becomes
    // infinity, "1e-60" becomes 0. When even a double cannot hold it, the exponent's sign decides,
    // as for "1e999" and "1e-999".
    const bool huge = wideResult.ec == std::errc()
                          ? std::fabs(wide) > 1
                          : number.find("e-") == std::string_view::npos &&
                                number.find("E-") == std::string_view::npos;
    value = huge ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  return negative ? -value : value;
}

}  // namespace

std::string preferenceKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

const Value* ondrelSettingForKey(const Dictionary& settings, std::string_view key) {
  return settings.find(preferenceKey(key));
}

bool ondrelBoolSettingForKey(const Dictionary& settings, std::string_view key, bool defaultValue) {
  const Value* value = ondrelSettingForKey(settings, key);
  if (value == nullptr) {
    logInfo("The preference key \"" + std::string(key) +
            "\" is not defined and will default to \"" + (defaultValue ? "TRUE" : "FALSE") + "\"");
    return defaultValue;
  }
  if (value->isString()) {
    // Lower-casing makes "TRUE" match, but nothing is trimmed: " true" gives the default, and so
    // does "yes".
    const std::string text = preferenceKey(value->asString());
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return defaultValue;
  }
  // Booleans set by code count as the numbers 1 and 0.
  if (value->isBool()) return value->asBool();
  if (value->isNumber()) {
    const double number = value->asDouble();
    if (number == 1) return true;
    if (number == 0) return false;
  }
  return defaultValue;
}

std::optional<std::string> ondrelStringSettingForKey(const Dictionary& settings,
                                                     std::string_view key) {
  const Value* value = ondrelSettingForKey(settings, key);
  if (value == nullptr || !value->isString()) return std::nullopt;
  return value->asString();
}

double ondrelFloatSettingForKey(const Dictionary& settings, std::string_view key,
                                double defaultValue) {
  const Value* value = ondrelSettingForKey(settings, key);
  if (value == nullptr) return defaultValue;
  // Text never falls back to the default: "12px" gives 12 and "abc" gives 0.
  if (value->isString()) return static_cast<double>(leadingFloat(value->asString()));
  if (value->isBool()) return value->asBool() ? 1.0 : 0.0;
  // Narrowing to float first makes the number 0.1 and the text "0.1" read as the same value.
  if (value->isNumber()) return static_cast<double>(static_cast<float>(value->asDouble()));
  return defaultValue;
}

void setOndrelSetting(Dictionary& settings, Value value, std::string_view key) {
  settings.set(preferenceKey(key), std::move(value));
}

bool plainBoolValue(const Value& value) {
  if (value.isBool()) return value.asBool();
  if (value.isNumber()) return value.asDouble() != 0;
  if (!value.isString()) return false;
  const std::string& text = value.asString();
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // " +007" stops at 7 and is true, "-000" runs out of text and is false, and "0yes" is true
  // because of the y after the zero.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'y' || c == 'Y' || c == 't' || c == 'T' || (c >= '1' && c <= '9');
}

}  // namespace odl
