// The built-in phone profiles and the lookup of the one in use.

#include "platform/DeviceProfile.h"

#include "platform/Platform.h"

namespace odl {

const std::vector<DeviceProfile>& deviceProfiles() {
  static const std::vector<DeviceProfile> profiles{
      {"iphone-se", "iPhone SE", {375, 667}, 20, 20, 216, 44},
      {"iphone-x", "iPhone X", {375, 812}, 44, 44, 291, 44},
      {"iphone-14", "iPhone 14", {390, 844}, 47, 47, 291, 44},
      {"iphone-15-pro", "iPhone 15 Pro", {393, 852}, 54, 59, 291, 44},
      {"iphone-15-pro-max", "iPhone 15 Pro Max", {430, 932}, 54, 59, 301.5, 44},
  };
  return profiles;
}

std::optional<DeviceProfile> findDeviceProfile(std::string_view name) {
  for (const auto& profile : deviceProfiles()) {
    if (profile.name == name) return profile;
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

const DeviceProfile* emulatedDevice() {
  if (!hasPlatform()) return nullptr;
  const auto emulation = platform().service<PhoneEmulation>();
  // The service lives as long as the platform that holds it.
  return emulation ? &emulation->profile : nullptr;
}

}  // namespace odl
