// The icon the desktop shows for an application: its own largest PNG, or the host's default,
// which is a PNG too (the host reads it back as the window's icon without an SVG renderer).

#include <gtest/gtest.h>

#include "app/AppIcon.h"
#include "support/TestSupport.h"

namespace odl::test {
namespace {

// The width and height of a PNG's header, or zeros when the text is no PNG.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  const auto bigEndian = [&png](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {bigEndian(16), bigEndian(20)};
}

TEST(AppIcon, WithoutAnIconSetTheDefaultPngReplacesAnOlderSvg) {
  TempDir app;
  TempDir icons;
  icons.write("my.app.svg", "<svg/>");
  const auto written = writeAppIcon(app.path(), icons.path() / "my.app");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, icons.path() / "my.app.png");
  EXPECT_EQ(pngSize(readFile(*written)), std::make_pair(256u, 256u));
  EXPECT_FALSE(std::filesystem::exists(icons.path() / "my.app.svg"));
}

TEST(AppIcon, TheLargestPngOfTheIconSetIsCopied) {
  TempDir app;
  TempDir icons;
  const std::string set = "Assets.xcassets/AppIcon.appiconset/";
  app.write(set + "Contents.json", R"({"images": [
      {"filename": "small.png", "size": "60x60", "scale": "2x"},
      {"filename": "large.png", "size": "1024x1024", "scale": "1x"},
      {"filename": "../outside.png", "size": "2048x2048", "scale": "1x"}]})");
  app.write(set + "small.png", "small");
  app.write(set + "large.png", "large");
  const auto written = writeAppIcon(app.path(), icons.path() / "my.app");
  ASSERT_TRUE(written);
  EXPECT_EQ(readFile(*written), "large");
}

}  // namespace
}  // namespace odl::test
