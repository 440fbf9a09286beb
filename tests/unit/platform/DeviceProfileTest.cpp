/*
 * Checks the table of simulated devices: lookup by name, the printed list and the safe area
 * computed for a view. The lookup feeds the last of these, which takes a phone's insets and sees
 * how much of them a given frame overlaps. The expected numbers are real table entries, so
 * changing a profile means changing them here too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/DeviceProfile.h"

namespace odl {
namespace {

TEST(DeviceProfileTest, NamesAreFoundWhateverTheirLetterCase) {
  for (const char* name : {"iphone-14", "iPhone-14", "IPHONE-14"}) {
    const auto profile = findDeviceProfile(name);
    ASSERT_TRUE(profile.has_value()) << name;
    EXPECT_EQ(profile->model, "iPhone 14");
  }
  // Unknown and empty names give no profile rather than a default device.
  EXPECT_FALSE(findDeviceProfile("nokia-3310").has_value());
  EXPECT_FALSE(findDeviceProfile("").has_value());
}

TEST(DeviceProfileTest, AndroidPhonesAndTabletsAreOfferedBesideIPhones) {
  const auto pixel = findDeviceProfile("pixel-7");
  ASSERT_TRUE(pixel.has_value());
  EXPECT_EQ(pixel->manufacturer, "Google");
  EXPECT_EQ(pixel->accessoryBarHeight, 0);  // Android keyboards have none
  const auto tablet = findDeviceProfile("galaxy-tab-s9");
  ASSERT_TRUE(tablet.has_value());
  EXPECT_GT(tablet->screen.width, 600);
  EXPECT_TRUE(knownDeviceNames().starts_with("iphone-se, iphone-x, iphone-14"));
}

TEST(DeviceProfileTest, ListHasAHeadingAndOneLinePerDevice) {
  const std::string text = deviceListText();
  // One line break per device plus one for the heading, which also means that the last line ends
  // with a break.
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
            deviceProfiles().size() + 1);
  EXPECT_TRUE(text.starts_with("NAME "));
  EXPECT_NE(text.find("iphone-15-pro-max  iPhone 15 Pro Max        430x932      54          "
                      "59 / 34            301.5 + 44\n"),
            std::string::npos)
      << text;
}

// Each inset shrinks by the gap between the view and that screen edge, and stops at 0. A view at y
// = 20 keeps 47 - 20 = 27 at the top; one that ends at 830 of 844 keeps 34 - 14 = 20 at the
// bottom.
TEST(DeviceProfileTest, SafeAreaIsThePartOfTheDevicesInsetsTheViewCovers) {
  const DeviceProfile phone = *findDeviceProfile("iphone-14");  // 390 x 844, insets 47 / 34
  struct Case {
    Rect frame;
    EdgeInsets expected;
  };
  const Case cases[] = {
      {{0, 0, 390, 844}, {47, 0, 34, 0}},   // the whole screen
      {{0, 47, 390, 797}, {0, 0, 34, 0}},   // below the status bar
      {{0, 20, 390, 824}, {27, 0, 34, 0}},  // partly under it
      {{0, 47, 390, 500}, {0, 0, 0, 0}},    // clear of the home indicator
      {{0, 0, 390, 830}, {47, 0, 20, 0}},   // partly over it
      {{0, 0, 0, 0}, {47, 0, 0, 0}},        // not laid out yet
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safeAreaInsetsOf(phone, c.frame), c.expected) << c.frame.y << " " << c.frame.height;
  }
}

}  // namespace
}  // namespace odl
