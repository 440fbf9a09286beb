/*
 * Checks image bytes from both ends: decoding them to pixels with an orientation, and reading or
 * rewriting the metadata groups of a JPEG. The orientation test and the metadata tests share one
 * set of sample groups, which goes into a generated JPEG and is then compared with what is read
 * back. Decoded images and property sets are asserted before they are used, so a refusal ends the
 * test at that point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CameraTestSupport.h"
#include "plugins/camera/ImageCodec.h"
#include "plugins/camera/ImageMetadata.h"

namespace odl::test {
namespace {

// Orientation 6 asks for a quarter turn on display. The coordinates are positive, with the
// hemisphere kept in the Ref entries. AltitudeRef goes in as text, though the round trip expects a
// number back.
Dictionary sampleGroups() {
  return Dictionary{
      {kCGImagePropertyTIFFDictionary,
       Value(Dictionary{
           {"Make", Value("Ondrel")}, {"Model", Value("Test camera")}, {"Orientation", Value(6)}})},
      {kCGImagePropertyExifDictionary,
       Value(Dictionary{{"DateTimeOriginal", Value("2024:05:06 07:08:09")},
                        {"FNumber", Value(1.8)},
                        {"ISOSpeedRatings", Value(Array{Value(100)})}})},
      {kCGImagePropertyGPSDictionary, Value(Dictionary{{"LatitudeRef", Value("S")},
                                                       {"Latitude", Value(33.8568)},
                                                       {"LongitudeRef", Value("W")},
                                                       {"Longitude", Value(151.2153)},
                                                       {"AltitudeRef", Value("1")},
                                                       {"Altitude", Value(12.5)},
                                                       {"TimeStamp", Value("07:08:09.250000")},
                                                       {"DateStamp", Value("2024:05:06")}})},
  };
}

// Returns a reference into groups, so groups must outlive the result; pass a named dictionary, not
// a temporary. A missing group or key gives a shared empty Value, so callers need no null check of
// their own.
const Value& field(const Dictionary& groups, const char* group, const char* key) {
  // Static because it is returned by reference and has to outlive the call.
  static const Value missing;
  const Value* values = groups.find(group);
  const Value* value = values ? values->get(key) : nullptr;
  return value ? *value : missing;
}

TEST(ImageCodec, JpegCarriesItsOrientationTagAcrossEncodeAndDecode) {
  const Bytes jpeg = jpegFixture(6, 4, sampleGroups());
  ASSERT_EQ(imageFileTypeOf(jpeg), ImageFileType::JPEG);
  const auto decoded = decodeImage(jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->orientation(), ImageOrientation::Right);
  // pixelWidth() counts stored pixels and stays 6, while size() applies the quarter turn of tag 6,
  // so 6 x 4 becomes 4 x 6.
  EXPECT_EQ(decoded->pixelWidth(), 6);
  EXPECT_EQ(decoded->size(), (Size{4, 6}));
  EXPECT_TRUE(decoded->isOpaque());
}

TEST(ImageCodec, PngKeepsTransparentPixels) {
  auto image = CameraImage::blank(2, 1);
  ASSERT_TRUE(image);
  cairo_t* context = cairo_create(image->surface());
  // Cairo stores colour multiplied by alpha, so alpha and red both become about 0.5 x 255 = 127.5.
  // That can round either way, hence the tolerance of 1 below.
  cairo_set_source_rgba(context, 1, 0, 0, 0.5);
  cairo_rectangle(context, 0, 0, 1, 1);
  cairo_fill(context);
  // The context holds its own reference to the surface; releasing it leaves the drawn pixels with
  // the image.
  cairo_destroy(context);
  const auto png = encodePNG(*image);
  ASSERT_TRUE(png);
  const auto decoded = decodeImage(*png);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->isOpaque());
  const std::uint32_t half = pixelAt(*decoded, 0, 0);
  EXPECT_NEAR(static_cast<int>(half >> 24), 128, 1);           // alpha
  EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 128, 1);  // premultiplied red
  EXPECT_EQ(pixelAt(*decoded, 1, 0), 0u);                      // fully transparent
}

TEST(ImageCodec, DamagedOrForeignBytesAreRefusedWithAReason) {
  const Bytes jpeg = jpegFixture(8, 8);
  // In order: no bytes at all, a format that is not handled, a JPEG start whose first segment is
  // followed by no marker, a real JPEG cut off after 40 bytes, and a PNG signature with too few
  // bytes for a chunk header.
  const Bytes cases[] = {
      Bytes{},
      Bytes{'G', 'I', 'F', '8', '9', 'a'},
      Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34},
      Bytes(jpeg.begin(), jpeg.begin() + 40),
      Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0},
  };
  for (const Bytes& bytes : cases) {
    const auto decoded = decodeImage(bytes);
    // The cases differ in length, so the byte count tells which one failed.
    ASSERT_FALSE(decoded) << bytes.size();
    EXPECT_EQ(decoded.error().domain, kImageErrorDomain);
    EXPECT_FALSE(decoded.error().message.empty());
  }
}

TEST(ImageMetadata, ExifTiffAndGpsGroupsRoundTripThroughLibexif) {
  const auto properties = readImageProperties(jpegFixture(6, 4, sampleGroups()));
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->find(kCGImagePropertyPixelWidth)->asInt(), 6);
  EXPECT_EQ(properties->find(kCGImagePropertyOrientation)->asInt(), 6);
  EXPECT_EQ(field(*properties, kCGImagePropertyTIFFDictionary, "Make").asString(), "Ondrel");
  EXPECT_EQ(field(*properties, kCGImagePropertyExifDictionary, "DateTimeOriginal").asString(),
            "2024:05:06 07:08:09");
  EXPECT_DOUBLE_EQ(field(*properties, kCGImagePropertyExifDictionary, "FNumber").asDouble(), 1.8);
  EXPECT_EQ(field(*properties, kCGImagePropertyGPSDictionary, "LatitudeRef").asString(), "S");
  // EXIF stores a coordinate as rational degrees, minutes and seconds, so the decimal value is
  // compared with a tolerance.
  EXPECT_NEAR(field(*properties, kCGImagePropertyGPSDictionary, "Latitude").asDouble(), 33.8568,
              1e-6);
  EXPECT_NEAR(field(*properties, kCGImagePropertyGPSDictionary, "Longitude").asDouble(), 151.2153,
              1e-6);
  EXPECT_EQ(field(*properties, kCGImagePropertyGPSDictionary, "AltitudeRef").asInt(), 1);
  EXPECT_DOUBLE_EQ(field(*properties, kCGImagePropertyGPSDictionary, "Altitude").asDouble(), 12.5);
  EXPECT_EQ(field(*properties, kCGImagePropertyGPSDictionary, "TimeStamp").asString(),
            "07:08:09.250000");
  EXPECT_EQ(field(*properties, kCGImagePropertyGPSDictionary, "DateStamp").asString(),
            "2024:05:06");
}

TEST(ImageMetadata, RewritingKeepsTheImageAndItsTrueOrientation) {
  // The encoder's own block says "upright, 6 x 4"; the new groups claim otherwise.
  const Bytes plain = jpegFixture(
      6, 4,
      Dictionary{
          {kCGImagePropertyTIFFDictionary, Value(Dictionary{{"Orientation", Value(1)}})},
          {kCGImagePropertyExifDictionary,
           Value(Dictionary{{"PixelXDimension", Value(6)}, {"PixelYDimension", Value(4)}})}});
  Dictionary metadata = sampleGroups();
  // The change is made inside this test's own dictionary; sampleGroups() builds a fresh one for
  // each call.
  metadata.find(kCGImagePropertyExifDictionary)
      ->mutableDictionary()
      .set("PixelXDimension", Value(4000));
  const auto rewritten = rewriteJPEGWithMetadata(plain, metadata);
  ASSERT_TRUE(rewritten);
  const auto properties = readImageProperties(*rewritten);
  ASSERT_TRUE(properties);
  // Orientation and pixel width describe the image itself, so the values in plain win: 1 over the
  // 6 in the new groups, and 6 over 4000. Descriptive entries such as Model come from the new
  // groups.
  EXPECT_EQ(field(*properties, kCGImagePropertyTIFFDictionary, "Orientation").asInt(), 1);
  EXPECT_EQ(field(*properties, kCGImagePropertyExifDictionary, "PixelXDimension").asInt(), 6);
  EXPECT_EQ(field(*properties, kCGImagePropertyTIFFDictionary, "Model").asString(), "Test camera");
  EXPECT_EQ(field(*properties, kCGImagePropertyGPSDictionary, "LongitudeRef").asString(), "W");

  const auto before = decodeImage(plain), after = decodeImage(*rewritten);
  ASSERT_TRUE(before && after);
  // JPEG is lossy, so a second encode could shift pixel values. Exact equality holds the rewrite
  // to changing the metadata and leaving the picture as it was.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixelAt(*before, x, y), pixelAt(*after, x, y));
  }
  EXPECT_FALSE(rewriteJPEGWithMetadata(Bytes{1, 2, 3}, metadata));
}

}  // namespace
}  // namespace odl::test
