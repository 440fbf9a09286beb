/*
 * Carries a page's notification to the desktop and a click on it back to the page. Showing one
 * sends it through the application under a string id and records it by WebKit's numeric id; a
 * click returns that string as the action's target, which is matched against the records. Closing
 * by the page and destruction both withdraw the desktop copy, then drop the record.
 */
#include "platform/gtk/GtkWebNotifications.h"

#include "base/Log.h"

namespace odl::gtk {
namespace {

// Id 7 becomes "web-7". Sending, withdrawing and click matching must all build the string here, or
// they stop finding each other.
std::string desktopIdOf(std::uint64_t id) {
  return "web-" + std::to_string(id);
}

}  // namespace

GtkWebNotifications::GtkWebNotifications(GApplication* application,
                                         std::function<void()> presentWindow)
    : application_(application), presentWindow_(std::move(presentWindow)) {
  // Without an application `action_` stays empty and show() records nothing, so the destructor has
  // nothing to undo.
  if (!application_) return;
  action_ = GObjectRef<GSimpleAction>::adopt(
      g_simple_action_new(kWebNotificationClickedAction, G_VARIANT_TYPE_STRING));
  g_signal_connect(action_.get(), "activate", G_CALLBACK(&GtkWebNotifications::onClickedAction),
                   this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action_.get()));
}

GtkWebNotifications::~GtkWebNotifications() {
  // Withdraw first: forget() erases the entry that holds the id.
  while (!shown_.empty()) {
    g_application_withdraw_notification(application_, desktopIdOf(shown_.begin()->first).c_str());
    forget(shown_.begin());
  }
  if (!action_) return;
  g_signal_handlers_disconnect_by_data(action_.get(), this);
  g_action_map_remove_action(G_ACTION_MAP(application_), kWebNotificationClickedAction);
}

bool GtkWebNotifications::show(WebKitNotification* notification, const std::string& origin) {
  if (!application_) return false;
  const std::uint64_t id = webkit_notification_get_id(notification);
  const std::string desktopId = desktopIdOf(id);
  const gchar* title = webkit_notification_get_title(notification);
  GObjectRef<GNotification> desktop =
      GObjectRef<GNotification>::adopt(g_notification_new(title ? title : ""));
  const gchar* body = webkit_notification_get_body(notification);
  if (body && *body) g_notification_set_body(desktop.get(), body);
  // The action was added without "app.", the prefix GApplication's actions are addressed by;
  // target type "s" must match its string parameter.
  g_notification_set_default_action_and_target(
      desktop.get(), (std::string("app.") + kWebNotificationClickedAction).c_str(), "s",
      desktopId.c_str());
  g_application_send_notification(application_, desktopId.c_str(), desktop.get());

  // An id shown again replaces its desktop copy but keeps its record, so "closed" is not connected
  // twice.
  if (!shown_.contains(id)) {
    g_signal_connect(notification, "closed", G_CALLBACK(&GtkWebNotifications::onClosed), this);
    shown_[id] = Shown{GObjectRef<WebKitNotification>::retain(notification), origin};
    // The map is ordered by id, so a 101st entry drops the lowest id. Its desktop copy stays, but
    // a click on it then finds no record.
    if (shown_.size() > kKept) forget(shown_.begin());
  }
  log("web notification " + desktopId + " shown for " + origin);
  return true;
}

void GtkWebNotifications::clicked(const std::string& desktopId) {
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (desktopIdOf(it->first) != desktopId) continue;
    log("web notification " + desktopId + " clicked for " + it->second.origin);
    // The page may close the notification from its click handler: keep it meanwhile.
    const auto notification = it->second.notification;
    webkit_notification_clicked(notification.get());
    if (presentWindow_) presentWindow_();
    // The page's handler may have erased this entry, so `it` must not be used or advanced after
    // the click.
    return;
  }
}

void GtkWebNotifications::forget(std::map<std::uint64_t, Shown>::iterator shown) {
  // Disconnect before erasing, which may release the last reference to the notification.
  g_signal_handlers_disconnect_by_data(shown->second.notification.get(), this);
  shown_.erase(shown);
}

void GtkWebNotifications::onClosed(WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<GtkWebNotifications*>(data);
  const auto it = self->shown_.find(webkit_notification_get_id(notification));
  if (it == self->shown_.end()) return;
  g_application_withdraw_notification(self->application_, desktopIdOf(it->first).c_str());
  self->forget(it);
}

void GtkWebNotifications::onClickedAction(GSimpleAction*, GVariant* parameter, gpointer data) {
  if (!parameter) return;
  static_cast<GtkWebNotifications*>(data)->clicked(g_variant_get_string(parameter, nullptr));
}

}  // namespace odl::gtk
