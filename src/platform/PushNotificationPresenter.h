#pragma once
// Shows a push notification on the desktop. The desktop push client hands each notification
// it shows to one; a click comes back to the client with the same id
// (DesktopPushClient::notificationClicked). The desktop backend's is GtkPushNotifications.

#include <string>

namespace odl {

class PushNotificationPresenter {
 public:
  virtual ~PushNotificationPresenter() = default;
  virtual void show(const std::string& notificationId, const std::string& title,
                    const std::string& body) = 0;
};

}  // namespace odl
