// Device facts and the vibration stand-in on the desktop.

#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "base/AsciiCase.h"
#include "platform/DeviceInfo.h"
#include "platform/DeviceProfile.h"
#include "platform/Platform.h"
#include "platform/gtk/GtkDevice.h"

namespace odl::gtk {
namespace {

// A file that is missing or unreadable leaves the value empty, which the callers take as unknown.
// Trailing white space is trimmed.
std::string firmwareValue(const char* name) {
  std::ifstream in(std::string("/sys/class/dmi/id/") + name);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  return value;
}

// systemd-detect-virt --quiet: exit status 0 under a virtual machine or a container.
std::optional<bool> detectVirtualization() {
  // With --vm the exit status is 0 only for a virtual machine. The program is looked up on PATH,
  // and the call blocks until it exits.
  gchar* argv[] = {const_cast<gchar*>("systemd-detect-virt"), const_cast<gchar*>("--vm"),
                   const_cast<gchar*>("--quiet"), nullptr};
  gint status = 0;
  GError* error = nullptr;
  // Null means the program could not be started, for example because it is not installed. That is
  // kept apart from a real "no", which is false.
  if (!g_spawn_sync(nullptr, argv, nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // True for exit status 0; any other status, or an end by a signal, gives false.
  return g_spawn_check_wait_status(status, nullptr);
}

// An emulated device profile, when there is one, takes precedence over the machine's firmware
// data. It is looked up again on each call, so the answers follow a change of profile.
class DesktopDeviceInfo : public DeviceInfo {
 public:
  std::string manufacturer() const override {
    if (const DeviceProfile* device = emulatedDevice()) return device->manufacturer;
    const std::string vendor = firmwareValue("sys_vendor");
    return vendor.empty() ? "unknown" : vendor;
  }
  std::string modelVersion() const override {
    if (const DeviceProfile* phone = emulatedDevice()) return phone->model;
    const std::string product = firmwareValue("product_name");
    return product.empty() ? "unknown" : product;
  }
  std::string platformName() const override { return "Linux"; }
  std::string systemVersion() const override { return platform().application().systemVersion(); }
  bool isVirtual() const override {
    if (emulatedDevice()) return true;
    // The check may start a process, so it runs once and its result is kept. The emulated case is
    // tested before it and never stored.
    std::call_once(virtualOnce_, [this] {
      virtual_ =
          detectVirtualization().value_or(false) ||
          isVirtualMachineFirmware(firmwareValue("sys_vendor"), firmwareValue("product_name"));
    });
    return virtual_;
  }
  // The desktop has no per-vendor device identifier; a random one is made instead (the
  // machine's own id is not handed to pages).
  std::optional<std::string> identifierForVendor() const override { return std::nullopt; }

 private:
  mutable std::once_flag virtualOnce_;
  // Written only inside the call_once and read after it, which orders the two across threads
  // without a lock.
  mutable bool virtual_ = false;
};

class DisplayBell : public SystemSound {
 public:
  void playSystemSound(unsigned soundId) override {
    // The bell stands in for vibration alone; other sound ids are ignored, and without a display
    // nothing happens.
    if (soundId != kSystemSoundID_Vibrate) return;
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
  }
};

}  // namespace

bool isVirtualMachineFirmware(const std::string& vendor, const std::string& product) {
  // Markers are lower case to match this text. Vendor "QEMU" and product "Standard PC" become
  // "qemu standard pc", which contains "qemu". Because the two are joined by a space, a marker can
  // also span them: "Virtual" and "Machine" match "virtual machine".
  const std::string text = asciiLowercase(vendor + " " + product);
  for (const char* marker :
       {"qemu", "kvm", "vmware", "virtualbox", "innotek", "xen", "bochs", "parallels", "bhyve",
        "virtual machine", "amazon ec2", "google compute"}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

void provideDeviceInfo(Platform& platform) {
  platform.provide<DeviceInfo>(std::make_shared<DesktopDeviceInfo>());
  platform.provide<SystemSound>(std::make_shared<DisplayBell>());
}

}  // namespace odl::gtk
