#pragma once
// Screen chrome of the desktop backend: installs the status bar, keyboard and toast
// services on the platform and, for an emulated phone (`ondrel run APP --device NAME`),
// the phone emulation, the phone's window size and the window layer that draws the status
// bar and the keyboard over the application's views.

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "platform/DeviceProfile.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class GtkPlatform;
class GtkStatusBar;
class GtkKeyboardPanel;

class GtkScreenChrome {
 public:
  GtkScreenChrome(GtkPlatform& platform, std::optional<DeviceProfile> profile);
  ~GtkScreenChrome();
  GtkScreenChrome(const GtkScreenChrome&) = delete;
  GtkScreenChrome& operator=(const GtkScreenChrome&) = delete;

  // The window's content for the root view's widget: the widget itself on a plain desktop,
  // an overlay with the status bar and keyboard on an emulated phone.
  GtkWidget* windowContent(GtkWidget* root);

 private:
  static gboolean attachKeyboard(gpointer self);
  // Says in the log when the device's screen does not fit the display.
  static void reportLargerThanDisplay(const DeviceProfile& profile);

  GtkPlatform& platform_;
  std::optional<DeviceProfile> profile_;
  std::shared_ptr<GtkStatusBar> statusBar_;
  std::shared_ptr<GtkKeyboardPanel> keyboard_;
  GObjectRef<GtkWidget> overlay_;
  GtkWidget* holder_ = nullptr;  // owned by the overlay
  SourceId attachTimer_;
};

// Provides the services on `platform` (with the phone emulation when `profile` is given).
void installGtkScreenChrome(GtkPlatform& platform, const std::optional<DeviceProfile>& profile);

}  // namespace odl::gtk
