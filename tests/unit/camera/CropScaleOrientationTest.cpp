/*
 * Checks the scaling and redraw functions for camera pictures at two levels. Placement tests
 * compare the computed context size and draw rectangle as plain numbers, while bitmap tests run
 * real pictures through the functions and look at the result's size or pixels. The pixel tests
 * draw a pattern whose colour encodes its coordinates, so a wrong rotation or offset shows up as
 * the colour of another source pixel. They scale by a factor of 1 or not at all, which allows
 * exact colour comparison.
 */
#include <gtest/gtest.h>

#include "CameraTestSupport.h"
#include "plugins/camera/CropScaleOrientation.h"

namespace odl::test {
namespace {

// `expected` serves twice: as the context size and as the size of the draw rectangle, whose origin
// stays at zero when fitting.
struct FitCase {
  Size image, target, expected;
};

// The smaller of the two factors wins. For 4000x3000 into 1000x100 these are 0.25 and 0.0333, so
// the width becomes 4000 * 0.0333 = 133.33 and is cut to 133.
TEST(FitScaling, KeepsTheAspectAndTruncatesToWholePoints) {
  const FitCase cases[] = {
      {{4000, 3000}, {800, 800}, {800, 600}},
      {{4000, 3000}, {1000, 100}, {133, 100}},  // 133.33 truncated
      {{100, 50}, {400, 400}, {400, 200}},      // small pictures are enlarged
      {{800, 600}, {800, 600}, {800, 600}},     // already the target: redrawn as it is
      {{3000, 4000}, {1920, 1920}, {1440, 1920}},
  };
  for (const auto& c : cases) {
    const ScaledPlacement placement = fitPlacement(c.image, c.target);
    EXPECT_EQ(placement.contextSize, c.expected) << c.image.width << "x" << c.image.height;
    EXPECT_EQ(placement.drawRect, (Rect{0, 0, c.expected.width, c.expected.height}));
  }
}

// Here the larger factor wins and the context keeps the target size. For 4000x3000 into 800x800
// the factors are 0.2 and 0.2667, giving a width of 1066.667; the 266.667 of overflow is split
// evenly, hence x = -133.333. Unlike fitting, the draw rectangle is not truncated.
TEST(FillAndCropScaling, CoversTheTargetAndCentresTheOverflow) {
  const ScaledPlacement wide = fillAndCropPlacement({4000, 3000}, {800, 800});
  EXPECT_EQ(wide.contextSize, (Size{800, 800}));
  EXPECT_NEAR(wide.drawRect.x, -133.333, 1e-3);
  EXPECT_EQ(wide.drawRect.y, 0);
  EXPECT_NEAR(wide.drawRect.width, 1066.667, 1e-3);
  EXPECT_NEAR(wide.drawRect.height, 800, 1e-9);

  const ScaledPlacement tall = fillAndCropPlacement({3000, 4000}, {800, 800});
  EXPECT_EQ(tall.drawRect.x, 0);
  EXPECT_NEAR(tall.drawRect.y, -133.333, 1e-3);

  const ScaledPlacement same = fillAndCropPlacement({640, 480}, {640, 480});
  EXPECT_EQ(same.drawRect, (Rect{0, 0, 640, 480}));
  // Both factors are 2, so nothing overflows and the origin stays at zero.
  const ScaledPlacement equalFactors = fillAndCropPlacement({400, 300}, {800, 600});
  EXPECT_EQ(equalFactors.drawRect, (Rect{0, 0, 800, 600}));
}

TEST(FitScaling, ScalesRealBitmapsOfACameraPicture) {
  const auto picture = CameraImage::blank(4000, 3000);
  ASSERT_TRUE(picture);
  const auto square = imageByScalingNotCroppingForSize(*picture, {800, 800});
  ASSERT_TRUE(square);
  EXPECT_EQ(square->pixelWidth(), 800);
  EXPECT_EQ(square->pixelHeight(), 600);
  const auto strip = imageByScalingNotCroppingForSize(*picture, {1000, 100});
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->pixelWidth(), 133);
  EXPECT_EQ(strip->pixelHeight(), 100);
}

TEST(FitScaling, AppliesTheOrientationTagWhileScaling) {
  // A landscape bitmap shown turned a quarter clockwise fits as a portrait picture.
  const CameraImage turned = patternImage(4, 2, ImageOrientation::Right);
  // The 4x2 bitmap displays as 2x4, which equals the target, so pixels are moved but not blended.
  // Result pixel (x, y) comes from stored pixel (y, 1 - x).
  const auto scaled = imageByScalingNotCroppingForSize(turned, {2, 4});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->orientation(), ImageOrientation::Up);
  EXPECT_EQ(scaled->pixelWidth(), 2);
  EXPECT_EQ(scaled->pixelHeight(), 4);
  EXPECT_EQ(pixelAt(*scaled, 0, 0), pixelColour(0, 1));  // the bitmap's bottom-left corner
  EXPECT_EQ(pixelAt(*scaled, 1, 3), pixelColour(3, 0));
}

// The factor is 10 / 1000 = 0.01, so the height of 1 becomes 0.01 and truncates to 0, leaving no
// bitmap to draw.
TEST(FitScaling, APictureThatScalesToNothingIsLoggedAndRefused) {
  LogCapture logs;
  const auto line = CameraImage::blank(1000, 1);
  ASSERT_TRUE(line);
  EXPECT_FALSE(imageByScalingNotCroppingForSize(*line, {10, 10}));
  EXPECT_TRUE(logs.contains("could not scale image"));
}

TEST(FillAndCropScaling, CutsTheOverflowOffBothSides) {
  const CameraImage picture = patternImage(4, 2);
  // The factors are 0.5 and 1, so the picture is drawn at full size, 4 wide, with x = -1. Columns
  // 1 and 2 survive, which is why the expected source is x + 1.
  const auto cropped = imageByScalingAndCroppingForSize(picture, {2, 2});
  ASSERT_TRUE(cropped);
  EXPECT_EQ(cropped->pixelWidth(), 2);
  EXPECT_EQ(cropped->pixelHeight(), 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_EQ(pixelAt(*cropped, x, y), pixelColour(x + 1, y));
  }
}

// Where the pixel (x, y) of the upright redraw comes from in the stored bitmap.
struct RedrawCase {
  ImageOrientation tag;
  int width, height;  // of the result
  // Takes result coordinates and returns stored ones. The constants are the last indices of the
  // 4x3 bitmap: for Right, result (0, 0) maps to (0, 2), the bottom-left corner.
  std::function<std::pair<int, int>(int, int)> source;
};

TEST(UprightRedraw, MovesEveryPixelByTheTag) {
  const RedrawCase cases[] = {
      {ImageOrientation::Up, 4, 3,
       [](int x, int y) {
         return std::pair{x, y};
       }},
      {ImageOrientation::Down, 4, 3,
       [](int x, int y) {
         return std::pair{3 - x, 2 - y};
       }},
      {ImageOrientation::Right, 3, 4,
       [](int x, int y) {
         return std::pair{y, 2 - x};
       }},
      {ImageOrientation::Left, 3, 4,
       [](int x, int y) {
         return std::pair{3 - y, x};
       }},
      // Mirrored tags are drawn unrotated and unmirrored.
      {ImageOrientation::UpMirrored, 4, 3,
       [](int x, int y) {
         return std::pair{x, y};
       }},
      {ImageOrientation::DownMirrored, 4, 3,
       [](int x, int y) {
         return std::pair{x, y};
       }},
  };
  for (const auto& c : cases) {
    const CameraImage stored = patternImage(4, 3, c.tag);
    const auto upright = imageCorrectedForCaptureOrientation(stored);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->orientation(), ImageOrientation::Up);
    // Size mismatches must stop the test here, since pixelAt does no bounds check and the loops
    // below would read outside the surface.
    ASSERT_EQ(upright->pixelWidth(), c.width) << static_cast<int>(c.tag);
    ASSERT_EQ(upright->pixelHeight(), c.height);
    // Holds for quarter turns only if size() already accounts for the tag: a 4x3 bitmap tagged
    // Right has to report the same size as its 3x4 redraw.
    EXPECT_EQ(upright->size(), stored.size());
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const auto [sx, sy] = c.source(x, y);
        EXPECT_EQ(pixelAt(*upright, x, y), pixelColour(sx, sy))
            << "tag " << static_cast<int>(c.tag) << " at " << x << "," << y;
      }
    }
  }
}

TEST(UprightRedraw, AnExplicitTagOverridesTheImagesOwn) {
  const CameraImage stored = patternImage(4, 3, ImageOrientation::Up);
  const auto turned = imageCorrectedForCaptureOrientation(stored, ImageOrientation::Down);
  ASSERT_TRUE(turned);
  // Down turns the picture by half, so the first pixel comes from the last one, (3, 2); with the
  // image's own Up tag it would be (0, 0).
  EXPECT_EQ(pixelAt(*turned, 0, 0), pixelColour(3, 2));
  // The input is left as it was.
  EXPECT_EQ(pixelAt(stored, 0, 0), pixelColour(0, 0));
}

}  // namespace
}  // namespace odl::test
