#pragma once
// The in-app browser's controls on GTK: the toolbar is a row of buttons and spaces, the
// address label a one-line GTK label ending in "…" when too long, the spinner a GTK
// spinner, each inside a frame-placed view. The browser's window is a window of the
// application's own, transient for the main window and sized like it; closing it with the
// window manager asks the browser to close.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/BrowserViews.h"

namespace odl {
class Platform;
}

namespace odl::gtk {

class GtkBrowserViews final : public BrowserViews {
 public:
  // `mainWindow` gives the application window (may return null).
  explicit GtkBrowserViews(std::function<GtkWindow*()> mainWindow);
  std::shared_ptr<BrowserToolbar> createToolbar(const Rect& frame) override;
  std::shared_ptr<BrowserLabel> createLabel(const Rect& frame) override;
  std::shared_ptr<ActivityIndicator> createActivityIndicator(const Rect& frame) override;
  std::shared_ptr<BrowserWindow> createWindow() override;
  double statusBarHeight() const override { return 0; }

 private:
  std::function<GtkWindow*()> mainWindow_;
};

// The browser window while it is on screen, else null (screenshots and dialogs use it).
GtkWindow* visibleBrowserWindow();

void installGtkBrowserViews(Platform& platform, std::function<GtkWindow*()> mainWindow);

}  // namespace odl::gtk
