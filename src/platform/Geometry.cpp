#include "platform/Geometry.h"

#include <array>
#include <charconv>

namespace odl {
namespace {

// The shortest text that reads back as the same number ("480", "20.5", "-0.25").
std::string numberText(double value) {
  std::array<char, 400> buffer{};  // the longest fixed form of a double
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

}  // namespace

std::string rectText(const Rect& rect) {
  return "{{" + numberText(rect.x) + ", " + numberText(rect.y) + "}, {" + numberText(rect.width) +
         ", " + numberText(rect.height) + "}}";
}

}  // namespace odl
