#include "platform/Geometry.h"

#include <array>
#include <charconv>

namespace odl {
namespace {

// The shortest text that reads back as the same number ("480", "20.5", "-0.25").
std::string numberText(double value) {
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

}  // namespace

std::string rectText(const Rect& rect) {
  return "{{" + numberText(rect.x) + ", " + numberText(rect.y) + "}, {" + numberText(rect.width) +
         ", " + numberText(rect.height) + "}}";
}

}  // namespace odl
