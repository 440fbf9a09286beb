#pragma once
// Phone profiles for the emulation mode (`ondrel run APP --device NAME`): the screen a
// desktop window copies, the status bar and keyboard sizes drawn in it. The profile in use
// is a platform service; code that behaves differently on an emulated phone (status bar,
// keyboard, device information) asks `emulatedDevice()`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.h"

namespace odl {

struct DeviceProfile {
  std::string name;         // command-line name, e.g. "iphone-14"
  std::string model;        // what the phone is called, e.g. "iPhone 14"
  Size screen;              // portrait screen in points
  double statusBarHeight;   // points
  double topSafeAreaInset;  // points
  double keyboardHeight;    // the keyboard without its accessory bar, points
  double accessoryBarHeight;
};

// The built-in profiles, in the order the README lists them.
const std::vector<DeviceProfile>& deviceProfiles();
// The profile named `name` (exact spelling), or nothing.
std::optional<DeviceProfile> findDeviceProfile(std::string_view name);
// "iphone-se, iphone-8, ..." for messages that list the choices.
std::string knownDeviceNames();

// The platform service that says a phone is being emulated, and which one.
struct PhoneEmulation {
  DeviceProfile profile;
};

// The emulated phone of the current platform, or nullptr on a plain desktop run.
const DeviceProfile* emulatedDevice();
inline bool isPhoneEmulationOn() {
  return emulatedDevice() != nullptr;
}

}  // namespace odl
