#pragma once
// The number shown on the application's icon and the user's permission to show it.
// Typed services: platform().service<ApplicationBadge>() and
// platform().service<BadgeAuthorization>().

#include <cstdint>
#include <functional>

namespace odl {

class ApplicationBadge {
 public:
  virtual ~ApplicationBadge() = default;
  virtual std::int64_t launcherBadgeNumber() const = 0;
  // 0 shows no badge.
  virtual void setLauncherBadgeNumber(std::int64_t number) = 0;
};

enum class NotificationAuthorizationStatus { NotDetermined, Denied, Authorized, Provisional };

struct NotificationSettings {
  NotificationAuthorizationStatus authorizationStatus =
      NotificationAuthorizationStatus::NotDetermined;
  bool badgeEnabled = false;
};

class BadgeAuthorization {
 public:
  virtual ~BadgeAuthorization() = default;
  // The current settings; `completion` may run on any thread.
  virtual void getNotificationSettings(std::function<void(NotificationSettings)> completion) = 0;
  // Asks the user (once) to allow badges; `completion` receives whether they are allowed,
  // on any thread.
  virtual void requestBadgeAuthorization(std::function<void(bool granted)> completion) = 0;
};

}  // namespace odl
