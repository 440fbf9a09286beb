// Keyboard event statements.

#include "plugins/chrome/KeyboardStatements.h"

#include <charconv>
#include <cmath>

namespace odl {

// Infinity and NaN become "0" because to_chars would write "inf" or "nan", which are not
// JavaScript numbers. Negative zero prints as "-0" and is turned into "0" as well.
std::string keyboardHeightText(double height) {
  if (!std::isfinite(height)) return "0";
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, height);
  if (error != std::errc()) return "0";
  std::string text(buffer, end);
  return text == "-0" ? "0" : text;
}

// The height goes in unquoted, so listeners receive a number. The first statement sets isVisible
// before firing, so listeners of both events already see it as true.
std::pair<std::string, std::string> keyboardWillShowStatements(double height) {
  const std::string h = keyboardHeightText(height);
  return {
      "ondrel.plugins.Keyboard.isVisible = true; ondrel.fireWindowEvent('native.keyboardshow', "
      "{ 'keyboardHeight': " +
          h + " }); ",
      "ondrel.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': " + h + " }); "};
}

std::pair<std::string, std::string> keyboardWillHideStatements() {
  return {
      "ondrel.plugins.Keyboard.isVisible = false; ondrel.fireWindowEvent('native.keyboardhide'); ",
      "ondrel.fireWindowEvent('native.hidekeyboard'); "};
}

}  // namespace odl
