// The built-in device profiles and the lookup of the one in use.

#include "platform/DeviceProfile.h"

#include <algorithm>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "platform/Platform.h"

namespace odl {

// Built on the first call and shared by reference afterwards. The rows are filled by position, so
// they must follow the field order of DeviceProfile: after the screen come status bar, top inset,
// bottom inset, keyboard and accessory bar. Status bar and top inset can differ, as the 54 and 59
// of iphone-15-pro do.
const std::vector<DeviceProfile>& deviceProfiles() {
  // Sizes of common models in points (iOS) or density-independent pixels (Android).
  // Android keyboards have no accessory bar; the safe area at the bottom is the gesture
  // bar (the home indicator on iPhones and iPads without a home button).
  static const std::vector<DeviceProfile> profiles{
      {"iphone-se", "iPhone SE", "Apple", {375, 667}, 20, 20, 0, 216, 44},
      {"iphone-x", "iPhone X", "Apple", {375, 812}, 44, 44, 34, 291, 44},
      {"iphone-14", "iPhone 14", "Apple", {390, 844}, 47, 47, 34, 291, 44},
      {"iphone-15-pro", "iPhone 15 Pro", "Apple", {393, 852}, 54, 59, 34, 291, 44},
      {"iphone-15-pro-max", "iPhone 15 Pro Max", "Apple", {430, 932}, 54, 59, 34, 301.5, 44},
      {"ipad", "iPad (10th generation)", "Apple", {820, 1180}, 24, 24, 20, 313, 55},
      {"ipad-pro-12.9", "iPad Pro (12.9-inch)", "Apple", {1024, 1366}, 24, 24, 20, 378, 55},
      {"pixel-7", "Pixel 7", "Google", {412, 915}, 46, 46, 24, 280, 0},
      {"pixel-8-pro", "Pixel 8 Pro", "Google", {448, 998}, 48, 48, 24, 292, 0},
      {"galaxy-s23", "Galaxy S23", "Samsung", {360, 780}, 36, 36, 24, 270, 0},
      {"galaxy-s24-ultra", "Galaxy S24 Ultra", "Samsung", {384, 824}, 38, 38, 24, 288, 0},
      {"pixel-tablet", "Pixel Tablet", "Google", {800, 1280}, 24, 24, 24, 360, 0},
      {"galaxy-tab-s9", "Galaxy Tab S9", "Samsung", {800, 1280}, 24, 24, 24, 350, 0},
  };
  return profiles;
}

// Only the requested name is lowercased, so a profile whose own name held a capital letter could
// never be found. The result is a copy, independent of the table.
std::optional<DeviceProfile> findDeviceProfile(std::string_view name) {
  const std::string wanted = asciiLowercase(name);
  for (const auto& profile : deviceProfiles()) {
    if (profile.name == wanted) return profile;
  }
  return std::nullopt;
}

std::string knownDeviceNames() {
  std::string names;
  for (const auto& profile : deviceProfiles()) {
    if (!names.empty()) names += ", ";
    names += profile.name;
  }
  return names;
}

namespace {

// Whole values print without a fraction (375 as "375"), others with one decimal (301.5 as
// "301.5").
std::string number(double value) {
  return value == static_cast<long>(value) ? std::to_string(static_cast<long>(value))
                                           : strprintf("%.1f", value);
}

}  // namespace

std::string deviceListText() {
  std::string text = strprintf("%-18s %-24s %-12s %-11s %-18s %s\n", "NAME", "MODEL", "SCREEN",
                               "STATUS BAR", "SAFE AREA T/B", "KEYBOARD + BAR");
  for (const auto& p : deviceProfiles()) {
    // The column widths repeat those of the heading and must change together with them. The joined
    // strings are temporaries that live until the end of this statement, long enough for their
    // c_str() pointers.
    text += strprintf("%-18s %-24s %-12s %-11s %-18s %s\n", p.name.c_str(), p.model.c_str(),
                      (number(p.screen.width) + "x" + number(p.screen.height)).c_str(),
                      number(p.statusBarHeight).c_str(),
                      (number(p.topSafeAreaInset) + " / " + number(p.bottomSafeAreaInset)).c_str(),
                      (number(p.keyboardHeight) + " + " + number(p.accessoryBarHeight)).c_str());
  }
  return text;
}

// Gives nullptr both before a platform exists and when the platform has no PhoneEmulation service.
// The pointer refers into that service, so it must not be kept beyond the platform's life.
const DeviceProfile* emulatedDevice() {
  if (!hasPlatform()) return nullptr;
  const auto emulation = platform().service<PhoneEmulation>();
  // The service lives as long as the platform that holds it.
  return emulation ? &emulation->profile : nullptr;
}

// On iphone-14 (844 high, insets 47 and 34) a frame with y 20 and height 800 gets a top inset of
// 47 - 20 = 27. It ends 24 above the screen's bottom, so its bottom inset is 34 - 24 = 10. Left
// and right stay 0, as profiles hold no side insets.
EdgeInsets safeAreaInsetsOf(const DeviceProfile& device, const Rect& frame) {
  EdgeInsets insets;
  insets.top = std::max(0.0, device.topSafeAreaInset - frame.y);
  const double below = device.screen.height - (frame.y + frame.height);
  // The inner max treats a frame reaching below the screen as ending at its edge; a negative
  // distance would otherwise make the inset larger than the device's own.
  insets.bottom = std::max(0.0, device.bottomSafeAreaInset - std::max(0.0, below));
  return insets;
}

}  // namespace odl
