#pragma once
// Colours written as text: "#RRGGBB" hex texts and the platform's named colours.

#include <optional>
#include <string_view>

#include "platform/Geometry.h"

namespace odl {

// Skips the first character (the "#"), then reads hexadecimal digits up to the first
// other character as a number N: red N >> 16 & 255, green N >> 8 & 255, blue N & 255,
// opacity 1. No digits give black; more digits than fit give white.
Color colorFromHexString(std::string_view text);

// The colour of a named-colour class operation ("red" for redColor, "darkGray" for
// darkGrayColor, exact spelling), or nothing.
std::optional<Color> namedColor(std::string_view name);

}  // namespace odl
