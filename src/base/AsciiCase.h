#pragma once
// Case changes and comparisons of ASCII letters only, whatever the process locale: header
// names, schemes, preference values and file extensions are compared this way, and a
// locale's own rules (a Turkish dotless i) must not change what they mean.

#include <string>
#include <string_view>

namespace odl {

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string asciiLowercase(std::string_view text);
std::string asciiUppercase(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace odl
