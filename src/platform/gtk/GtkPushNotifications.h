#pragma once
// Desktop notifications for the push client: each notification is a GNotification of the
// application whose default action, "app.push-opened" with the notification's id, brings a
// click back to the running instance.

#include <gio/gio.h>

#include <string>

#include "platform/PushNotificationPresenter.h"

namespace odl::gtk {

// The application actions the push path uses: a payload handed over by `ondrel push`, and
// a click on a notification.
inline constexpr const char* kPushAction = "push";
inline constexpr const char* kPushOpenedAction = "push-opened";

class GtkPushNotifications : public PushNotificationPresenter {
 public:
  explicit GtkPushNotifications(GApplication* application) : application_(application) {}
  void show(const std::string& notificationId, const std::string& title,
            const std::string& body) override;

 private:
  GApplication* application_;  // outlives the platform
};

}  // namespace odl::gtk
