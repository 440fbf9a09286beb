/*
 * Answers the page's request for device facts with one dictionary gathered from the platform's
 * DeviceInfo service, the user defaults and the framework version. A request first passes through
 * a background task that asks for the virtual flag, then returns to the main thread, where
 * deviceProperties() collects the values and the result goes to the waiting callback id. The
 * installation identifier is the one piece of stored state: it is looked up in the user defaults
 * before a new one is chosen.
 */
#include "plugins/device/ODLDevice.h"

#include <random>

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLVersion.h"
#include "platform/DeviceInfo.h"
#include "platform/Platform.h"
#include "platform/PostIfAlive.h"

namespace odl {

ODL_REGISTER_CLASS(ODLDevice)

namespace {

std::shared_ptr<DeviceInfo> deviceInfo() {
  return hasPlatform() ? platform().service<DeviceInfo>() : nullptr;
}

}  // namespace

std::string randomUUIDString() {
  std::random_device source;
  std::uniform_int_distribution<int> byte(0, 255);
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(byte(source));
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so the fourth group starts with 8, 9, A or B: a random 0xFF turns
  // into 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += strprintf("%02X", bytes[i]);
  }
  return text;
}

ODLDevice::ODLDevice() {
  registerAction("getDeviceInfo", &ODLDevice::getDeviceInfo);
}

void ODLDevice::getDeviceInfo(const ODLInvokedUrlCommand& command) {
  const auto delegate = commandDelegate();
  if (!delegate) return;
  // Whether the machine is virtual may take a program run to learn (once per process):
  // that happens in the background, the answer is put together on the main thread.
  const std::weak_ptr<ODLDevice> weak =
      std::static_pointer_cast<ODLDevice>(shared_from_this());
  delegate->runInBackground([weak, callbackId = command.callbackId()] {
    // The value is dropped here; deviceProperties() asks for it again on the main thread.
    if (const auto self = weak.lock()) self->isVirtual();
    postIfAlive(weak, [callbackId](const std::shared_ptr<ODLDevice>& self) {
      self->sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(
                           ODLCommandStatus_OK, self->deviceProperties()),
                       callbackId);
    });
  });
}

Dictionary ODLDevice::deviceProperties() const {
  const auto info = deviceInfo();
  return Dictionary{
      {"manufacturer", info ? info->manufacturer() : std::string()},
      {"model", info ? info->modelVersion() : std::string()},
      {"platform", info ? info->platformName() : std::string()},
      {"version", info ? info->systemVersion() : platform().application().systemVersion()},
      {"uuid", uniqueAppInstanceIdentifier()},
      {"ondrel", ondrelVersion()},
      {"isVirtual", isVirtual()},
  };
}

std::string ODLDevice::uniqueAppInstanceIdentifier() const {
  UserDefaults& defaults = platform().userDefaults();
  // A stored value that is not a string counts as absent and is replaced below.
  if (const auto stored = defaults.objectForKey(kODLUUIDKey); stored && stored->isString()) {
    return stored->asString();
  }
  const auto info = deviceInfo();
  // The vendor's identifier is preferred; a random one is made only when the service or its
  // identifier is missing.
  std::optional<std::string> vendor = info ? info->identifierForVendor() : std::nullopt;
  std::string identifier = vendor ? *vendor : randomUUIDString();
  // UserDefaults writes the file on every change, so the identifier is on disk at once.
  defaults.setObject(kODLUUIDKey, identifier);
  return identifier;
}

std::string ODLDevice::ondrelVersion() {
  return ondrelVersionString();
}

bool ODLDevice::isVirtual() const {
  const auto info = deviceInfo();
  return info && info->isVirtual();
}

}  // namespace odl
