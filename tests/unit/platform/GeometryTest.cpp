/*
 * Checks that a rectangle prints as nested origin and size pairs, with whole numbers free of
 * decimals and 1e6 written out as 1000000.
 */
#include <gtest/gtest.h>

#include "platform/Geometry.h"

namespace odl {
namespace {

TEST(GeometryTest, RectTextIsThePlatformsOwnForm) {
  const struct {
    Rect rect;
    const char* text;
  } cases[] = {
      {{0, 0, 480, 756}, "{{0, 0}, {480, 756}}"},
      {{0, 20.5, 320, 44}, "{{0, 20.5}, {320, 44}}"},
      {{-5, 0.25, 0.1, 1e6}, "{{-5, 0.25}, {0.1, 1000000}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(rectText(c.rect), c.text);
}

}  // namespace
}  // namespace odl
