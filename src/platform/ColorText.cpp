// Hex colour texts and the named colours.

#include "platform/ColorText.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace odl {
namespace {

// Gives -1 for anything that is not a hex digit, which ends the digit loop of colorFromHexString.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Color colorFromHexString(std::string_view text) {
  std::uint64_t n = 0;
  // Index 0 is skipped whatever it holds, and an empty text never enters the loop and stays black.
  for (std::size_t i = 1; i < text.size(); ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) break;
    n = n * 16 + static_cast<std::uint64_t>(digit);
    // Capping after each digit keeps n * 16 + 15 well inside 64 bits, so a text of any length
    // cannot wrap around.
    if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;  // an overlong number reads as the largest one
  }
  // "#FF8000" gives red 255, green 128 and blue 0 before the division. Short forms are not
  // expanded: "#F00" is 0x000F00, so green is 15 and red 0.
  return {static_cast<double>((n >> 16) & 255) / 255.0, static_cast<double>((n >> 8) & 255) / 255.0,
          static_cast<double>(n & 255) / 255.0, 1};
}

std::optional<Color> namedColor(std::string_view name) {
  static const std::array<std::pair<const char*, Color>, 15> colors{{
      {"black", {0, 0, 0, 1}},
      {"darkGray", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}},
      {"lightGray", {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}},
      {"white", {1, 1, 1, 1}},
      {"gray", {0.5, 0.5, 0.5, 1}},
      {"red", {1, 0, 0, 1}},
      {"green", {0, 1, 0, 1}},
      {"blue", {0, 0, 1, 1}},
      {"cyan", {0, 1, 1, 1}},
      {"yellow", {1, 1, 0, 1}},
      {"magenta", {1, 0, 1, 1}},
      {"orange", {1, 0.5, 0, 1}},
      {"purple", {0.5, 0, 0.5, 1}},
      {"brown", {0.6, 0.4, 0.2, 1}},
      {"clear", {0, 0, 0, 0}},
  }};
  for (const auto& [colorName, color] : colors) {
    if (name == colorName) return color;
  }
  return std::nullopt;
}

}  // namespace odl
