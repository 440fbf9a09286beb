/*
 * Decides from the optional device profile whether the window shows the root widget alone or under
 * emulated phone parts. The constructor provides the services in both cases, and only a profile
 * adds the phone emulation and the window size. windowContent then layers the status bar and
 * keyboard over the root, and the timer it starts ties the keyboard to the main web view once that
 * exists.
 */
#include "platform/gtk/GtkScreenChrome.h"

#include "base/Log.h"
#include "platform/gtk/GtkKeyboardPanel.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkStatusBar.h"
#include "platform/gtk/GtkToastOverlay.h"
#include "platform/gtk/GtkWebView.h"

namespace odl::gtk {

// The status bar and keyboard are built from profile_, not from the parameter, which has been
// moved from by then; this relies on profile_ being declared before them.
GtkScreenChrome::GtkScreenChrome(GtkPlatform& platform, std::optional<DeviceProfile> profile)
    : platform_(platform),
      profile_(std::move(profile)),
      statusBar_(std::make_shared<GtkStatusBar>(profile_)),
      keyboard_(std::make_shared<GtkKeyboardPanel>(profile_)) {
  platform.provide<StatusBar>(statusBar_);
  platform.provide<KeyboardPanel>(keyboard_);
  platform.provide<ToastOverlay>(std::make_shared<GtkToastOverlay>());
  if (!profile_) return;
  platform.provide<PhoneEmulation>(std::make_shared<PhoneEmulation>(PhoneEmulation{*profile_}));
  platform.desktopApplication().setDefaultWindowSize(profile_->screen);
  reportLargerThanDisplay(*profile_);
}

// Measures only the first monitor in the list and logs when either side is too long: a 400x900
// screen on a 1366x768 area fits in width but not in height.
void GtkScreenChrome::reportLargerThanDisplay(const DeviceProfile& profile) {
  GdkDisplay* display = gdk_display_get_default();
  GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
  if (!monitors || g_list_model_get_n_items(monitors) == 0) return;
  auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  g_object_unref(monitor);
  if (profile.screen.width <= area.width && profile.screen.height <= area.height) return;
  log(strprintf(
      "--device %s: the screen (%gx%g) is larger than this display (%dx%d); the window "
      "keeps the screen's size, so part of it lies outside the display",
      profile.name.c_str(), profile.screen.width, profile.screen.height, area.width, area.height));
}

GtkScreenChrome::~GtkScreenChrome() = default;

GtkWidget* GtkScreenChrome::windowContent(GtkWidget* root) {
  if (!profile_) return root;
  if (!overlay_) {
    overlay_ = GObjectRef<GtkWidget>::retain(gtk_overlay_new());
    // The root view's widget sits in a plain box: its view may take it out of its parent
    // with gtk_widget_unparent, which the box (unlike the overlay's own child slot) allows.
    holder_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_.get()), holder_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), statusBar_->widget());
    // Later overlays are drawn on top, so the keyboard covers the status bar wherever the two
    // meet.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), keyboard_->widget());
  }
  while (GtkWidget* previous = gtk_widget_get_first_child(holder_)) gtk_widget_unparent(previous);
  if (GtkWidget* parent = gtk_widget_get_parent(root)) {
    // A window's child is cleared through the window itself, so that it keeps no pointer to the
    // widget it lost.
    if (GTK_IS_WINDOW(parent)) {
      gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else {
      gtk_widget_unparent(root);
    }
  }
  gtk_widget_set_hexpand(root, TRUE);
  gtk_widget_set_vexpand(root, TRUE);
  gtk_box_append(GTK_BOX(holder_), root);
  // The main web view may be built after the window: follow its editable focus once it is.
  attachTimer_ = SourceId(g_timeout_add(50, &GtkScreenChrome::attachKeyboard, this));
  return overlay_.get();
}

gboolean GtkScreenChrome::attachKeyboard(gpointer self) {
  auto* chrome = static_cast<GtkScreenChrome*>(self);
  const auto webView = chrome->platform_.mainWebView();
  if (!webView) return G_SOURCE_CONTINUE;
  chrome->keyboard_->attach(webView->webKitView());
  // Returning G_SOURCE_REMOVE ends the source, so the handle gives up its id first and does not
  // remove it a second time.
  chrome->attachTimer_.release();
  return G_SOURCE_REMOVE;
}

void installGtkScreenChrome(GtkPlatform& platform, const std::optional<DeviceProfile>& profile) {
  platform.provide<GtkScreenChrome>(std::make_shared<GtkScreenChrome>(platform, profile));
}

}  // namespace odl::gtk
