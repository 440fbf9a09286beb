#pragma once
// The device plugin: one dictionary of fixed facts about the device (maker, model,
// platform, system version, a per-installation identifier kept in user defaults, the
// framework version and whether the device is virtual).

#include <string>

#include "base/Value.h"
#include "bridge/ODLPlugin.h"

namespace odl {

// The user-defaults key of the per-installation identifier.
inline constexpr const char* kODLUUIDKey = "ODLUUID";

class ODLDevice : public ODLPlugin {
 public:
  ODLDevice();

  void getDeviceInfo(const ODLInvokedUrlCommand& command);

  Dictionary deviceProperties() const;
  // The identifier stored under "ODLUUID", created and stored on first use.
  std::string uniqueAppInstanceIdentifier() const;
  static std::string ondrelVersion();
  bool isVirtual() const;
};

// A random (version 4) UUID in the standard upper-case text form.
std::string randomUUIDString();

}  // namespace odl
