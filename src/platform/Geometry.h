#pragma once
// Points, sizes, rectangles and colours in the platform's units (points).

#include <string>

namespace odl {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  bool operator==(const Rect&) const = default;
};
// The platform's own text of a rectangle, "{{x, y}, {width, height}}", each number in its
// shortest form ("{{0, 0}, {480, 756}}", "{{0, 20.5}, {320, 44}}").
std::string rectText(const Rect& rect);

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const Color&) const = default;
};

}  // namespace odl
