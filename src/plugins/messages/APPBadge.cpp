/*
 * Answers the page's badge commands, each handler handing its result to `sendResult` under the
 * callback id it copied from the command. Work that touches the launcher badge is posted to the
 * main thread, while settings storage and the permission questions start on the background queue.
 * Queued work and platform callbacks hold only a weak reference, so a plugin that is gone by then
 * drops the work and sends nothing. `set` goes furthest: convert the argument, ask for the
 * permission state, then change the badge on the main thread.
 */
#include "plugins/messages/APPBadge.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "bridge/ODLClassRegistry.h"
#include "platform/ApplicationBadge.h"
#include "platform/Platform.h"

namespace odl {

ODL_REGISTER_CLASS(APPBadge)

APPBadge::APPBadge() {
  registerAction("load", &APPBadge::load);
  registerAction("save", &APPBadge::save);
  registerAction("set", &APPBadge::set);
  registerAction("get", &APPBadge::get);
  registerAction("clear", &APPBadge::clear);
  registerAction("check", &APPBadge::check);
  registerAction("request", &APPBadge::request);
}

// `shared_from_this` yields the base type, hence the cast. It needs an object already owned by a
// `shared_ptr`, so this must not be called from the constructor.
std::weak_ptr<APPBadge> APPBadge::weakSelf() {
  return std::static_pointer_cast<APPBadge>(shared_from_this());
}

// Locking the weak reference keeps the plugin alive for as long as `work` runs, which is why
// `work` may use its reference freely but must not store it. Without a command delegate the work
// is dropped.
void APPBadge::inBackground(std::function<void(APPBadge&)> work) {
  const auto delegate = commandDelegate();
  if (!delegate) return;
  delegate->runInBackground([weak = weakSelf(), work = std::move(work)] {
    if (const auto self = weak.lock()) work(*self);
  });
}

void APPBadge::onMain(std::function<void(APPBadge&)> work) {
  platform().runLoop().post([weak = weakSelf(), work = std::move(work)] {
    if (const auto self = weak.lock()) work(*self);
  });
}

// The page receives a double. Numbers that passed `badgeNumberFrom` convert exactly because of its
// limit.
void APPBadge::sendNumber(std::int64_t number, const std::optional<std::string>& callbackId) const {
  sendResult(ODLPluginResult::resultWithStatusMessageAsDouble(ODLCommandStatus_OK,
                                                              static_cast<double>(number)),
             callbackId);
}

void APPBadge::sendBool(bool value, const std::optional<std::string>& callbackId) const {
  sendResult(ODLPluginResult::resultWithStatusMessageAsBool(ODLCommandStatus_OK, value),
             callbackId);
}

std::optional<std::int64_t> APPBadge::badgeNumberFrom(const Value& argument) {
  constexpr auto limit = static_cast<double>(kMaxBadgeNumber);
  if (argument.isNumber()) {
    const double number = argument.asDouble();
    // NaN must be caught first: it would fail the range test below and be reported as out of range
    // instead of counting as 0.
    if (std::isnan(number)) return 0;
    // The range is checked before the cast, since casting a double that does not fit an int64 is
    // undefined. Infinity is rejected here too. Within the range the fraction is cut toward zero:
    // 2.9 gives 2 and -2.9 gives -2.
    if (!(std::fabs(number) <= limit)) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(number));
  }
  if (!argument.isString()) return 0;
  const std::string& text = argument.asString();
  // `strtoll` sets `errno` on overflow but does not reset it on success, so an old ERANGE would
  // otherwise be taken for this call's.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be consumed: "12" gives 12, "12abc" gives 0. The empty text needs its own
  // test because `end` then already points at the terminator. This comes before the range test, so
  // overlong digits followed by letters are 0 as well, not an error.
  if (text.empty() || *end != '\0') return 0;
  if (errno == ERANGE || number > kMaxBadgeNumber || number < -kMaxBadgeNumber) {
    return std::nullopt;
  }
  return number;
}

void APPBadge::load(const ODLInvokedUrlCommand& command) {
  inBackground([callbackId = command.callbackId()](APPBadge& self) {
    const auto stored = platform().userDefaults().objectForKey(kAPPBadgeConfigKey);
    // A stored value of another type counts as nothing stored; the page then gets an empty
    // `Value`.
    Value settings = stored && stored->isDictionary() ? *stored : Value();
    self.sendResult(ODLPluginResult(ODLCommandStatus_OK, std::move(settings)), callbackId);
  });
}

void APPBadge::save(const ODLInvokedUrlCommand& command) {
  const auto settings = command.dictionaryArgument(0);
  if (!settings) return;
  // The dictionary is copied into the task because `command` is only a reference and the task may
  // run after this call has returned.
  inBackground([settings = *settings](APPBadge&) {
    platform().userDefaults().setObject(kAPPBadgeConfigKey, settings);
  });
}

void APPBadge::set(const ODLInvokedUrlCommand& command) {
  // Converted before anything asynchronous starts, so a bad argument is answered at once and
  // without asking for permission.
  const auto number = badgeNumberFrom(command.argumentAtIndex(0));
  const auto callbackId = command.callbackId();
  if (!number) {
    sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR,
                                                                "the badge number is out of range"),
               callbackId);
    return;
  }
  // Continues `set` once the permission state is known. Only `Denied` stops it; every other state
  // goes on to the badge.
  auto show = [weak = weakSelf(), number = *number, callbackId](NotificationSettings settings) {
    const auto plugin = weak.lock();
    if (!plugin) return;
    // The user's refusal holds: the badge stays as it is.
    if (settings.authorizationStatus == NotificationAuthorizationStatus::Denied) {
      plugin->sendResult(ODLPluginResult::resultWithStatusMessageAsString(
                             ODLCommandStatus_ERROR, "the user does not allow a badge"),
                         callbackId);
      return;
    }
    // The settings callback may arrive on another thread, so the badge change is posted to the
    // main thread.
    plugin->onMain([number, callbackId](APPBadge& self) {
      if (const auto badge = platform().service<ApplicationBadge>()) {
        badge->setLauncherBadgeNumber(number);
      }
      // Echoes the requested number; it is not read back from the badge, and it is sent even when
      // there is no badge service.
      self.sendNumber(number, callbackId);
    });
  };
  const auto authorization = platform().service<BadgeAuthorization>();
  // A platform without a permission service has nobody to ask, so `show` runs directly with
  // default settings.
  if (!authorization) return show(NotificationSettings{});
  authorization->getNotificationSettings(std::move(show));
}

void APPBadge::get(const ODLInvokedUrlCommand& command) {
  onMain([callbackId = command.callbackId()](APPBadge& self) {
    const auto badge = platform().service<ApplicationBadge>();
    self.sendNumber(badge ? badge->launcherBadgeNumber() : 0, callbackId);
  });
}

// Unlike `set`, this does not ask for permission first: removing the number shows nothing to the
// user.
void APPBadge::clear(const ODLInvokedUrlCommand& command) {
  onMain([callbackId = command.callbackId()](APPBadge& self) {
    if (const auto badge = platform().service<ApplicationBadge>()) {
      badge->setLauncherBadgeNumber(0);
    }
    self.sendNumber(0, callbackId);
  });
}

void APPBadge::check(const ODLInvokedUrlCommand& command) {
  inBackground([callbackId = command.callbackId()](APPBadge& self) {
    const auto authorization = platform().service<BadgeAuthorization>();
    if (!authorization) return self.sendBool(false, callbackId);
    authorization->getNotificationSettings(
        [weak = self.weakSelf(), callbackId](NotificationSettings settings) {
          const auto plugin = weak.lock();
          if (!plugin) return;
          // Both conditions count: a user may allow notifications in general and still have badges
          // switched off.
          plugin->sendBool(
              settings.authorizationStatus == NotificationAuthorizationStatus::Authorized &&
                  settings.badgeEnabled,
              callbackId);
        });
  });
}

void APPBadge::request(const ODLInvokedUrlCommand& command) {
  inBackground([callbackId = command.callbackId()](APPBadge& self) {
    const auto authorization = platform().service<BadgeAuthorization>();
    if (!authorization) return self.sendBool(false, callbackId);
    authorization->requestBadgeAuthorization([weak = self.weakSelf(), callbackId](bool granted) {
      if (const auto plugin = weak.lock()) plugin->sendBool(granted, callbackId);
    });
  });
}

}  // namespace odl
