/*
 * Checks how the positional arguments of a takePicture call turn into options, and what is then
 * derived from these: the popover's placement, the JPEG quality, the MIME type and the data URL.
 * optionsOf wraps an argument array in a command and parses it, so no picker, permission or
 * running plugin is involved. The quality cases go through the same parsing, while popover
 * placement is computed straight from a dictionary.
 */
#include <gtest/gtest.h>

#include "CameraTestSupport.h"
#include "plugins/camera/ODLPictureOptions.h"

namespace odl::test {
namespace {

ODLPictureOptions optionsOf(Array arguments) {
  return ODLPictureOptions::createFromTakePictureArguments(
      ODLInvokedUrlCommand(std::move(arguments), "Camera1", "Camera", "takePicture"));
}

TEST(PictureOptions, NoArgumentsGiveTheDefaults) {
  const ODLPictureOptions options = optionsOf({});
  EXPECT_EQ(options.quality, Value(50));
  EXPECT_EQ(options.destinationType, 1u);
  EXPECT_EQ(options.sourceType, 1);
  EXPECT_EQ(options.targetSize, (Size{0, 0}));
  EXPECT_EQ(options.encodingType, 0u);
  EXPECT_EQ(options.mediaType, 0u);
  EXPECT_FALSE(options.allowsEditing);
  EXPECT_FALSE(options.correctOrientation);
  EXPECT_FALSE(options.saveToPhotoAlbum);
  EXPECT_FALSE(options.popoverOptions);
  EXPECT_EQ(options.cameraDirection, 0);
}

TEST(PictureOptions, ReadsEveryIndexAndNeedsBothSidesForScaling) {
  // In order: quality, destination, source, width, height, encoding, media type, editing,
  // orientation fix, album, popover options and camera direction. The thirteenth value has no
  // meaning and must not disturb the others.
  const ODLPictureOptions options = optionsOf(
      {Value(80), Value(0), Value(2), Value(640.5), Value(480), Value(1), Value(2), Value(true),
       Value(true), Value(true), Value(Dictionary{{"x", Value(5)}}), Value(1), Value("ignored")});
  EXPECT_EQ(options.quality, Value(80));
  EXPECT_EQ(options.destinationType, 0u);
  EXPECT_EQ(options.sourceType, 2);
  EXPECT_EQ(options.targetSize, (Size{640.5, 480}));
  EXPECT_EQ(options.encodingType, 1u);
  EXPECT_EQ(options.mediaType, 2u);
  EXPECT_TRUE(options.allowsEditing && options.correctOrientation && options.saveToPhotoAlbum);
  ASSERT_TRUE(options.popoverOptions);
  EXPECT_EQ(options.cameraDirection, 1);

  // A width without a height, or a height after a null width, gives no target size at all rather
  // than a half-filled one.
  EXPECT_EQ(optionsOf({Value(50), Value(1), Value(1), Value(640)}).targetSize, (Size{0, 0}));
  EXPECT_EQ(optionsOf({Value(50), Value(1), Value(1), Value(), Value(480)}).targetSize,
            (Size{0, 0}));
}

TEST(PopoverPlacement, MissingKeysTakeDefaultsAndUnknownArrowsBecomeAny) {
  struct Case {
    std::optional<Dictionary> options;
    Rect anchor;
    unsigned arrows;
    std::optional<Size> contentSize;
  };
  // Each missing key falls back by itself, so x = 10 alone gives {10, 32, 320, 480}. Arrow value 3
  // combines two directions and becomes 15, any direction, while the single directions 4 and 8 are
  // kept. A popover width of 300 without a height gives no content size.
  const Case cases[] = {
      {std::nullopt, {0, 32, 320, 480}, 15, std::nullopt},
      {Dictionary{{"x", Value(10)}}, {10, 32, 320, 480}, 15, std::nullopt},
      {Dictionary{{"arrowDir", Value(3)}}, {0, 32, 320, 480}, 15, std::nullopt},
      {Dictionary{{"arrowDir", Value(4)}, {"popoverWidth", Value(300)}},
       {0, 32, 320, 480},
       4,
       std::nullopt},
      {Dictionary{{"x", Value(1)},
                  {"y", Value(2)},
                  {"width", Value(3)},
                  {"height", Value(4)},
                  {"arrowDir", Value(8)},
                  {"popoverWidth", Value(300)},
                  {"popoverHeight", Value(400)}},
       {1, 2, 3, 4},
       8,
       Size{300, 400}},
  };
  for (const auto& c : cases) {
    const PopoverPlacement placement = PopoverPlacement::fromOptions(c.options);
    EXPECT_EQ(placement.anchor, c.anchor);
    EXPECT_EQ(placement.arrowDirections, c.arrows);
    EXPECT_EQ(placement.preferredContentSize, c.contentSize);
  }
}

TEST(PictureOptions, JpegQualityIsFullOnlyForUntouchedPictures) {
  struct Case {
    Array arguments;
    double quality;
  };
  // The quality is divided in single precision, and 0.8f widened to double is about 0.800000012.
  // EXPECT_DOUBLE_EQ tells that from 0.8, so the expected values need the f.
  const Case cases[] = {
      {{Value(100), Value(1), Value(1)}, 1.0},                          // camera, quality 100
      {{Value(80), Value(1), Value(1)}, 0.8f},                          // camera, quality 80
      {{Value(80), Value(1), Value(0)}, 1.0},                           // library, untouched
      {{Value(80), Value(1), Value(2)}, 1.0},                           // saved photos, untouched
      {{Value(80), Value(1), Value(0), Value(100), Value(100)}, 0.8f},  // scaled
      {{Value(80), Value(1), Value(0), Value(), Value(), Value(0), Value(0), Value(true)}, 0.8f},
      {{Value(100), Value(1), Value(1), Value(), Value(), Value(0), Value(0), Value(false),
        Value(true)},
       1.0f},  // orientation fix at quality 100 still encodes at 100 / 100
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ODLCamera::jpegQualityFor(optionsOf(c.arguments)), c.quality);
  }
}

TEST(CameraHelpers, MimeTypesAndDataURLs) {
  EXPECT_EQ(ODLCamera::getMimeForEncoding(0), "image/jpeg");
  EXPECT_EQ(ODLCamera::getMimeForEncoding(1), "image/png");
  // An unknown encoding is described as JPEG here.
  EXPECT_EQ(ODLCamera::getMimeForEncoding(7), "image/jpeg");
  // Three bytes make one group, "YWJj"; the single byte left over gives "ZA" and two padding
  // signs.
  EXPECT_EQ(ODLCamera::formatAsDataURI(Bytes{'a', 'b', 'c', 'd'}, "image/png"),
            "data:image/png;base64,YWJjZA==");
}

}  // namespace
}  // namespace odl::test
