/*
 * Folds text byte by byte through the header's helpers, so non-ASCII bytes and the length stay
 * unchanged.
 */
#include "base/AsciiCase.h"

#include <algorithm>

namespace odl {

std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string asciiUppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads a.size() bytes of b unchecked.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

}  // namespace odl
