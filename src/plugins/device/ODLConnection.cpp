/*
 * Reduces the state of the network to a short word and reports it to the page on a callback that
 * is kept open. pluginInitialize takes a first reading and subscribes to reachability, radio and
 * application state notifications; each new reading is compared with the stored word, and an
 * unchanged one is not sent. A page request stores the callback id that later reports use and is
 * answered at once from the stored word. Monitoring rests while the application is in the
 * background, so a fresh reading is taken on return.
 */
#include "plugins/device/ODLConnection.h"

#include <array>
#include <string_view>

#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"

namespace odl {

ODL_REGISTER_CLASS(ODLConnection)

namespace {

std::string cellularWord(const std::optional<std::string>& radio) {
  if (!radio) return "cellular";
  using namespace radio_access;
  constexpr std::array kSecond{GPRS, Edge};
  constexpr std::array kThird{WCDMA,        HSDPA,        HSUPA,        CDMA1x,
                              CDMAEVDORev0, CDMAEVDORevA, CDMAEVDORevB, eHRPD};
  // The left side is a std::string, so this compares the text and not the pointers.
  for (const char* technology : kSecond) {
    if (*radio == technology) return "2g";
  }
  for (const char* technology : kThird) {
    if (*radio == technology) return "3g";
  }
  if (*radio == LTE) return "4g";
  // A technology in none of the lists still counts as cellular, just like one that is not known at
  // all.
  return "cellular";
}

std::optional<std::string> currentRadioAccessTechnology() {
  const auto service = platform().service<ReachabilityService>();
  return service ? service->currentRadioAccessTechnology() : std::nullopt;
}

}  // namespace

std::string w3cConnectionTypeForStatus(int status, bool connectionRequired,
                                       const std::optional<std::string>& radioAccessTechnology) {
  switch (status) {
    case NotReachable:
      return "none";
    case ReachableViaWiFi:
      // A connection that must first be set up does not count as one: Wi-Fi gives "none" when
      // connectionRequired is true and "wifi" when it is false.
      return connectionRequired ? "none" : "wifi";
    case ReachableViaWWAN:
      return connectionRequired ? "none" : cellularWord(radioAccessTechnology);
    default:
      return "unknown";
  }
}

ODLConnection::ODLConnection() {
  registerAction("getConnectionInfo", &ODLConnection::getConnectionInfo);
}

void ODLConnection::pluginInitialize() {
  connectionType_ = "none";
  internetReach_ = ODLReachability::reachabilityForInternetConnection();
  if (internetReach_) {
    // Read before the notifier starts, so the first change is compared with a real reading and not
    // with the initial "none".
    connectionType_ = w3cConnectionTypeFor(*internetReach_);
    internetReach_->startNotifier();
  }
  NotificationCenter& center = platform().notificationCenter();
  const std::weak_ptr<ODLPlugin> weak = weak_from_this();
  // Wraps a method without parameters as an observer that ignores the notification and does
  // nothing once the plugin is gone.
  auto on = [weak](void (ODLConnection::*method)()) {
    return [weak, method](const Notification&) {
      if (const auto self = std::static_pointer_cast<ODLConnection>(weak.lock())) {
        ((*self).*method)();
      }
    };
  };
  // Unlike the wrapper above, this passes the notification on, because updateConnectionType needs
  // its object to find the monitor.
  auto typeChanged = [weak](const Notification& notification) {
    if (const auto self = std::static_pointer_cast<ODLConnection>(weak.lock())) {
      self->updateConnectionType(notification);
    }
  };
  observers_.push_back(center.addObserver(kReachabilityChangedNotification, typeChanged));
  observers_.push_back(
      center.addObserver(CTRadioAccessTechnologyDidChangeNotification, typeChanged));
  observers_.push_back(
      center.addObserver(UIApplicationDidEnterBackgroundNotification, on(&ODLConnection::onPause)));
  observers_.push_back(center.addObserver(UIApplicationWillEnterForegroundNotification,
                                          on(&ODLConnection::onResume)));
}

void ODLConnection::dispose() {
  // The observers go first, so that onResume cannot start the notifier again after it is stopped.
  observers_.clear();
  if (internetReach_) internetReach_->stopNotifier();
  ODLPlugin::dispose();
}

void ODLConnection::getConnectionInfo(const ODLInvokedUrlCommand& command) {
  // The latest request takes over: changes are reported to this id from now on.
  callbackId_ = command.callbackId();
  sendPluginResult();
}

std::string ODLConnection::w3cConnectionTypeFor(const ODLReachability& reachability) const {
  const NetworkStatus status = reachability.currentReachabilityStatus();
  const bool required = reachability.connectionRequired();
  // The radio technology is looked up for a cellular status alone, since no other status uses it.
  return w3cConnectionTypeForStatus(
      status, required, status == ReachableViaWWAN ? currentRadioAccessTechnology() : std::nullopt);
}

void ODLConnection::updateReachability(const std::shared_ptr<ODLReachability>& reachability) {
  // Without a monitor there is nothing to compare, and the stored word is sent again.
  if (reachability) {
    std::string word = w3cConnectionTypeFor(*reachability);
    if (word == connectionType_) return;
    connectionType_ = std::move(word);
  }
  sendPluginResult();
}

void ODLConnection::updateConnectionType(const Notification& notification) {
  if (const auto monitor = ODLReachability::monitorForObject(notification.object)) {
    updateReachability(monitor);
  }
}

void ODLConnection::onPause() {
  if (internetReach_) internetReach_->stopNotifier();
}

void ODLConnection::onResume() {
  if (!internetReach_) return;
  internetReach_->startNotifier();
  // The notifier was stopped during the pause, so the type is read again here. If it went from
  // "wifi" to "4g" meanwhile, the page hears of it now; if it is the same, nothing is sent.
  updateReachability(internetReach_);
}

void ODLConnection::sendPluginResult() {
  auto result =
      ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, connectionType_);
  // Kept open because later changes are reported on the same callback.
  result.setKeepCallbackAsBool(true);
  sendResult(std::move(result), callbackId_);
}

}  // namespace odl
