#pragma once
// Notifications of web pages (`new Notification(...)` once the page may notify): each is
// shown as a desktop notification of the application (a GNotification) whose default
// action, "app.web-notification-clicked" with the notification's id, brings a click back
// to the page's notification (its `click` event) and the window to the front. A
// notification the page closes is withdrawn from the desktop; the page's notifications
// still on the desktop when the platform goes are withdrawn too, since no page is left to
// hear their clicks. What a notification says is never logged.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

inline constexpr const char* kWebNotificationClickedAction = "web-notification-clicked";

class GtkWebNotifications {
 public:
  // `application` receives the click action (nothing is shown without one);
  // `presentWindow` brings the application's window to the front after a click.
  GtkWebNotifications(GApplication* application, std::function<void()> presentWindow);
  ~GtkWebNotifications();
  GtkWebNotifications(const GtkWebNotifications&) = delete;
  GtkWebNotifications& operator=(const GtkWebNotifications&) = delete;

  // Shows the page's notification on the desktop; `origin` is the page's, for the log.
  // False when there is no application to show it with (WebKit then tells the page).
  bool show(WebKitNotification* notification, const std::string& origin);
  // The user clicked the shown notification `id` (the desktop's default action).
  void clicked(const std::string& id);

  // How many shown notifications are kept for their clicks; older ones are forgotten.
  static constexpr std::size_t kKept = 100;

 private:
  struct Shown {
    GObjectRef<WebKitNotification> notification;
    std::string origin;
  };
  static void onClosed(WebKitNotification* notification, gpointer self);
  static void onClickedAction(GSimpleAction*, GVariant* parameter, gpointer self);
  void forget(std::map<std::uint64_t, Shown>::iterator shown);

  GApplication* application_;  // outlives the platform
  std::function<void()> presentWindow_;
  GObjectRef<GSimpleAction> action_;
  std::map<std::uint64_t, Shown> shown_;
};

}  // namespace odl::gtk
