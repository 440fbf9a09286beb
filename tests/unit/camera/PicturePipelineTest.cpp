/*
 * Compares the picture pipeline, which may decode a JPEG at reduced size, with a plain reference
 * that decodes everything and then turns and scales. Both paths get the same bytes and the same
 * preparation, and must agree on size and orientation exactly and on colour within a tolerance.
 * The reduction steps and the displayed size are also checked on their own.
 */
#include <gtest/gtest.h>

#include "CameraTestSupport.h"
#include "plugins/camera/CropScaleOrientation.h"
#include "plugins/camera/ImageCodec.h"
#include "plugins/camera/ImageMetadata.h"
#include "plugins/camera/PicturePipeline.h"

namespace odl::test {
namespace {

// The same picture prepared the plain way: decoded whole, made upright, then scaled.
std::optional<CameraImage> preparedFromFullDecode(const Bytes& encoded,
                                                  const PicturePreparation& how) {
  auto image = decodeImage(encoded).toOptional();
  if (!image) return std::nullopt;
  // The turn comes before scaling because the target size applies to the upright picture. It can
  // fail, so the result is tested again below.
  if (how.upright) image = imageCorrectedForCaptureOrientation(*image);
  if (!image || !how.targetSize) return image;
  return how.cropToSize ? imageByScalingAndCroppingForSize(*image, *how.targetSize)
                        : imageByScalingNotCroppingForSize(*image, *how.targetSize);
}

// A single tag is enough to make jpegFixture produce a picture stored in a turned position.
Dictionary orientationGroups(int orientation) {
  return Dictionary{
      {kCGImagePropertyTIFFDictionary, Value(Dictionary{{"Orientation", Value(orientation)}})}};
}

TEST(PicturePipeline, ReducedDecodingGivesTheSizeOfAFullDecode) {
  struct Case {
    int width, height, orientation;
    std::optional<Size> target;
    bool crop, upright;
  };
  // Neither 803 nor 601 divides evenly by 2, 4 or 8, so a size worked out from the reduced picture
  // could be a pixel off. For a target of 390 the share is 390 / 803, about 0.49, just under a
  // half; 500 / 803 is about 0.62, so a half would be too small.
  const Case cases[] = {
      {803, 601, 1, Size{200, 200}, false, true},   // an eighth of the size suffices
      {803, 601, 6, Size{390, 390}, false, true},   // a half, turned a quarter
      {803, 601, 6, Size{390, 390}, false, false},  // a half, the tag kept
      {803, 601, 3, Size{150, 120}, true, true},    // filled and cropped
      {803, 601, 1, Size{500, 500}, false, true},   // more than half: decoded whole
      {803, 601, 1, std::nullopt, false, true},     // no target: decoded whole
  };
  for (const auto& c : cases) {
    const Bytes jpeg = jpegFixture(c.width, c.height, orientationGroups(c.orientation));
    // The field order here is upright, target, crop, which differs from the order in Case.
    const PicturePreparation how{c.upright, c.target, c.crop};
    const auto prepared = preparePicture(jpeg, how);
    const auto plain = preparedFromFullDecode(jpeg, how);
    ASSERT_TRUE(prepared && plain) << c.width << "x" << c.height;
    EXPECT_EQ(prepared->size(), plain->size()) << c.orientation;
    EXPECT_EQ(prepared->orientation(), plain->orientation()) << c.orientation;
  }
}

TEST(PicturePipeline, DecodesAtTheLargestReductionThatKeepsTheShareAsked) {
  const Bytes jpeg = jpegFixture(800, 600);
  EXPECT_EQ(decodeImage(jpeg, 1.0)->pixelWidth(), 800);
  EXPECT_EQ(decodeImage(jpeg, 0.6)->pixelWidth(), 800);
  EXPECT_EQ(decodeImage(jpeg, 0.5)->pixelWidth(), 400);
  // A quarter gives 200 pixels; an eighth would give 100, below the 160 asked for. An eighth is
  // also the smallest step, so a share of 0.01 still gives 100.
  EXPECT_EQ(decodeImage(jpeg, 0.2)->pixelWidth(), 200);
  EXPECT_EQ(decodeImage(jpeg, 0.01)->pixelWidth(), 100);
  EXPECT_EQ(displayedImageSize(jpegFixture(8, 4, orientationGroups(6))), (Size{4, 8}));
  EXPECT_EQ(displayedImageSize(pngFixture(8, 4)), (Size{8, 4}));
  EXPECT_FALSE(displayedImageSize(Bytes{0xFF, 0xD8, 0xFF}));
}

TEST(PicturePipeline, ReducedPictureKeepsItsColours) {
  // Pixel colours follow pixelColour(x, y); a scaled copy keeps the colour of each region.
  const Bytes jpeg = jpegFixture(400, 400);
  const auto prepared = preparePicture(jpeg, {false, Size{50, 50}, false});
  const auto plain = preparedFromFullDecode(jpeg, {false, Size{50, 50}, false});
  ASSERT_TRUE(prepared && plain);
  for (const auto& [x, y] : {std::pair{5, 5}, {25, 25}, {45, 10}}) {
    const std::uint32_t a = pixelAt(*prepared, x, y), b = pixelAt(*plain, x, y);
    // The shifts select blue, green and red; alpha is not compared. The two paths average pixels
    // differently, so each channel may differ by up to 24.
    for (int shift : {0, 8, 16}) {
      const int difference =
          static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      EXPECT_LE(std::abs(difference), 24) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace odl::test
