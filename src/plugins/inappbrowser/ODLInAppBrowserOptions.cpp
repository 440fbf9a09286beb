/*
 * Reads a comma-separated features text into a record of options. Each piece is split into key and
 * value, the key picks a setter from a table, and the setter receives both the interpreted value
 * and the text as written, so each option uses the form it needs. The record starts with its
 * defaults and is changed piece by piece in the order of the text. Nothing is reported to the
 * caller: a piece that does not fit is skipped.
 */
#include "plugins/inappbrowser/ODLInAppBrowserOptions.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "base/AsciiCase.h"

namespace odl {
namespace {

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. The parts are views
// into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A plain integer or decimal number: an optional sign, digits with at most one point.
bool isPlainNumber(std::string_view text) {
  // At least one digit is required, so "5", "-5", ".5" and "5." pass while "-", "." and "1.2.3" do
  // not.
  std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// A value as the features text gives it: a number, yes/no, or text as written.
using OptionValue = std::variant<double, bool, std::string>;

OptionValue valueOf(std::string_view written) {
  const std::string lower = asciiLowercase(written);
  // strtod alone would also take "inf", "0x10" or "1e3"; the check before it keeps those as text.
  if (isPlainNumber(lower)) return std::strtod(lower.c_str(), nullptr);
  if (lower == "yes") return true;
  if (lower == "no") return false;
  return std::string(written);
}

// For text, the first character after leading spaces decides: "true" gives true, while "on" and
// "false" give false. Text that is empty or all spaces gives false.
bool boolOf(const OptionValue& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number != 0;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  const auto& text = std::get<std::string>(value);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const char c = text[first];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

using Options = ODLInAppBrowserOptions;
using Setter = std::function<void(Options&, const OptionValue&, std::string_view written)>;

Setter boolField(bool Options::*field) {
  return [field](Options& o, const OptionValue& v, std::string_view) { o.*field = boolOf(v); };
}
// Text options keep the text as written, also when it reads as a number or yes/no
// (toolbarcolor=123456 stays "123456").
Setter textField(std::optional<std::string> Options::*field) {
  return [field](Options& o, const OptionValue&, std::string_view written) {
    o.*field = std::string(written);
  };
}

// The keys must be in lower case, because parseOptions lowers each key before the lookup. The
// table is built on the first call and shared afterwards.
const std::map<std::string, Setter, std::less<>>& setters() {
  static const std::map<std::string, Setter, std::less<>> table{
      {"location", boolField(&Options::location)},
      {"toolbar", boolField(&Options::toolbar)},
      {"toolbarposition",
       [](Options& o, const OptionValue&, std::string_view w) { o.toolbarposition = w; }},
      {"toolbarcolor", textField(&Options::toolbarcolor)},
      {"toolbartranslucent", boolField(&Options::toolbartranslucent)},
      {"closebuttoncaption", textField(&Options::closebuttoncaption)},
      {"closebuttoncolor", textField(&Options::closebuttoncolor)},
      {"lefttoright", boolField(&Options::lefttoright)},
      {"hidenavigationbuttons", boolField(&Options::hidenavigationbuttons)},
      {"navigationbuttoncolor", textField(&Options::navigationbuttoncolor)},
      {"cleardata", boolField(&Options::cleardata)},
      {"clearcache", boolField(&Options::clearcache)},
      {"clearsessioncache", boolField(&Options::clearsessioncache)},
      {"hidespinner", boolField(&Options::hidespinner)},
      {"presentationstyle", textField(&Options::presentationstyle)},
      {"transitionstyle", textField(&Options::transitionstyle)},
      {"enableviewportscale", boolField(&Options::enableviewportscale)},
      {"mediaplaybackrequiresuseraction", boolField(&Options::mediaplaybackrequiresuseraction)},
      {"allowinlinemediaplayback", boolField(&Options::allowinlinemediaplayback)},
      {"hidden", boolField(&Options::hidden)},
      {"disallowoverscroll", boolField(&Options::disallowoverscroll)},
      // Text is the mode as written; a flag or number switches the mode "yes" on, and
      // off again when it is false or zero.
      {"beforeload",
       [](Options& o, const OptionValue& v, std::string_view w) {
         // "beforeload=get" arrives as text and is stored as "get". "beforeload=1" arrives as a
         // number and becomes "yes", and "beforeload=no" arrives as a flag and becomes "".
         if (std::holds_alternative<std::string>(v)) {
           o.beforeload = w;
         } else {
           o.beforeload = boolOf(v) ? "yes" : "";
         }
       }},
  };
  return table;
}

}  // namespace

ODLInAppBrowserOptions ODLInAppBrowserOptions::parseOptions(std::string_view features) {
  ODLInAppBrowserOptions options;
  for (const std::string_view piece : split(features, ',')) {
    const auto parts = split(piece, '=');
    // "hidden" alone gives one part and "a=b=c" gives three, so both are skipped.
    if (parts.size() != 2) continue;
    // Spaces are not trimmed, so in "toolbar=no, hidden=yes" the second key starts with a space
    // and matches no setter.
    const auto setter = setters().find(asciiLowercase(parts[0]));
    if (setter == setters().end()) continue;
    // An empty value, as in "toolbar=", counts as text: it sets a flag to false and gives a text
    // option an empty string instead of leaving it unset.
    setter->second(options, valueOf(parts[1]), parts[1]);
  }
  return options;
}

}  // namespace odl
