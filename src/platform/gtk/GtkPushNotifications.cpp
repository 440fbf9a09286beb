/*
 * Builds a notification, ties its click to the notification's id and hands it to GIO, then
 * releases its own reference.
 */
#include "platform/gtk/GtkPushNotifications.h"

namespace odl::gtk {

void GtkPushNotifications::show(const std::string& notificationId, const std::string& title,
                                const std::string& body) {
  if (!application_) return;
  GNotification* notification = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(notification, body.c_str());
  g_notification_set_default_action_and_target(
      notification, (std::string("app.") + kPushOpenedAction).c_str(), "s", notificationId.c_str());
  // Sending again with an id that is still showing replaces that notification.
  g_application_send_notification(application_, notificationId.c_str(), notification);
  g_object_unref(notification);
}

}  // namespace odl::gtk
