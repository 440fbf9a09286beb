#pragma once
// The on-screen keyboard of an emulated phone: a panel of keys (with the accessory bar
// above it unless hidden) that slides up from the bottom of the window while an editable
// element of the main web view has the focus. WebKit itself says when that is: the web
// view gets an input-method context of ours, whose focus-in and focus-out notifications
// drive the panel. On a plain desktop there is a hardware keyboard: no context is set and
// nothing is reported.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>

#include "platform/DeviceProfile.h"
#include "platform/KeyboardPanel.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class GtkKeyboardPanel final : public KeyboardPanel {
 public:
  explicit GtkKeyboardPanel(std::optional<DeviceProfile> profile);
  ~GtkKeyboardPanel() override;

  void setObserver(Observer observer) override { observer_ = std::move(observer); }
  bool isAccessoryBarHidden() const override { return accessoryHidden_; }
  void setAccessoryBarHidden(bool hidden) override;
  void endEditing(WebView& webView) override;
  void setScrollFrozen(WebView& webView, bool frozen) override;

  // The sliding panel (null on a plain desktop), for the window's overlay.
  GtkWidget* widget() const { return revealer_.get(); }
  // Follows the focus of editable content in `webView` (emulation only).
  void attach(WebKitWebView* webView);

  // Called by the input-method context.
  void editableFocusIn();
  void editableFocusOut();

 private:
  double panelHeight() const;
  static void drawKeys(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer);

  std::optional<DeviceProfile> profile_;
  Observer observer_;
  bool accessoryHidden_ = false;
  bool shown_ = false;
  GObjectRef<GtkWidget> revealer_;
  GtkWidget* accessory_ = nullptr;  // owned by the revealer
  GObjectRef<WebKitInputMethodContext> context_;
  WebKitWebView* attachedTo_ = nullptr;
};

}  // namespace odl::gtk
