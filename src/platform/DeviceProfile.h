#pragma once
// Phone and tablet profiles for the emulation mode (`ondrel run APP --device NAME`): the
// screen a desktop window copies, the status bar, safe-area insets and keyboard sizes drawn
// in it. The profile in use is a platform service; code that behaves differently on an
// emulated device (status bar, keyboard, safe area, device information) asks
// `emulatedDevice()`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.h"

namespace odl {

struct DeviceProfile {
  std::string name;            // command-line name, e.g. "iphone-14"
  std::string model;           // what the device is called, e.g. "iPhone 14"
  std::string manufacturer;    // e.g. "Apple"
  Size screen;                 // portrait screen in points (density-independent pixels)
  double statusBarHeight;      // points
  double topSafeAreaInset;     // points: the status bar, notch or camera cut-out
  double bottomSafeAreaInset;  // points: the home indicator or gesture bar
  double keyboardHeight;       // the keyboard without its accessory bar, points
  double accessoryBarHeight;   // the bar above the keyboard for web forms (none on Android)
};

// The built-in profiles, in the order the README lists them.
const std::vector<DeviceProfile>& deviceProfiles();
// The profile named `name` (letter case ignored), or nothing.
std::optional<DeviceProfile> findDeviceProfile(std::string_view name);
// "iphone-se, iphone-x, ..." for messages that list the choices.
std::string knownDeviceNames();
// The profiles as a table for `--device list`, one line each after a heading.
std::string deviceListText();

// The platform service that says a device is being emulated, and which one.
struct PhoneEmulation {
  DeviceProfile profile;
};

// The emulated device of the current platform, or nullptr on a plain desktop run.
const DeviceProfile* emulatedDevice();
inline bool isPhoneEmulationOn() {
  return emulatedDevice() != nullptr;
}

// The safe-area insets of a view with `frame` (in the screen's coordinates) on `device`:
// the part of the device's insets the view covers.
struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};
EdgeInsets safeAreaInsetsOf(const DeviceProfile& device, const Rect& frame);

}  // namespace odl
