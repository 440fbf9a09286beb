#pragma once
// Facts about the machine the application runs on, for the device plugin: maker, model,
// operating system name and version, whether it is a virtual machine (or an emulated
// phone), and the vendor identifier where the platform has one. Also the system sound
// that stands for vibration. Typed services: platform().service<DeviceInfo>() and
// platform().service<SystemSound>().

#include <optional>
#include <string>

namespace odl {

class DeviceInfo {
 public:
  virtual ~DeviceInfo() = default;
  virtual std::string manufacturer() const = 0;
  // The hardware model identifier (e.g. "iPhone14,2", or the firmware's product name).
  virtual std::string modelVersion() const = 0;
  // The operating system's name ("iOS", "Linux").
  virtual std::string platformName() const = 0;
  virtual std::string systemVersion() const = 0;
  // True on a virtual machine, a simulator or an emulated phone.
  virtual bool isVirtual() const = 0;
  // The identifier the platform gives this application's vendor on this device (UUID
  // text); nothing when the platform has none.
  virtual std::optional<std::string> identifierForVendor() const = 0;
};

// The platform's vibration sound.
inline constexpr unsigned kSystemSoundID_Vibrate = 0xFFF;

class SystemSound {
 public:
  virtual ~SystemSound() = default;
  // Plays the system sound `soundId`; sounds the platform cannot play are ignored.
  virtual void playSystemSound(unsigned soundId) = 0;
};

}  // namespace odl
