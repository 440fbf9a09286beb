/*
 * Plays the push service for a test by recording the operations the app starts and holding their
 * callbacks until the test answers them. An operation with callbacks is queued under its own name,
 * and succeed, fail or answer takes the oldest entry of that name and runs its callback on the
 * caller's thread. Handlers and observers are stored, and the event methods further down call them
 * with what the test supplies. One non-recursive mutex guards the shared state, and app callbacks
 * are run only after it is released.
 */
#include "platform/sim/SimPushClient.h"

#include "platform/Platform.h"

namespace odl {
namespace {

// A missing text becomes a default Value, so the later arguments of a recorded call keep their
// positions.
Value optionalText(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value();
}

Array textArray(const std::vector<std::string>& texts) {
  Array array;
  for (const auto& text : texts) array.emplace_back(text);
  return array;
}

}  // namespace

// Takes the mutex itself, so a caller must not already hold it.
void SimPushClient::record(std::string operation, Array arguments) {
  std::lock_guard lock(mutex_);
  calls_.push_back({std::move(operation), std::move(arguments)});
}

void SimPushClient::wait(std::string operation, ResultSuccess success, Failure failure) {
  std::lock_guard lock(mutex_);
  // The last field, the yes-or-no answer, stays empty here; entries that need it are pushed
  // directly by the two permission requests. Like record, this locks for itself.
  pending_.push_back({std::move(operation), std::move(success), std::move(failure), {}});
}

// Adapts a success callback without a result to the type the queue stores, so that succeed can
// treat all operations alike. The dictionary given to succeed is dropped. The callback must hold a
// callable, because the wrapper calls it unchecked.
PushClient::ResultSuccess SimPushClient::ignoringResult(Success success) {
  return [success = std::move(success)](Dictionary) { success(); };
}

std::optional<SimPushClient::Pending> SimPushClient::takePending(const std::string& operation) {
  std::lock_guard lock(mutex_);
  // Scans from the front, so repeated operations are answered first in, first out: after two
  // getTags calls, the first succeed reaches the first caller. Entries of other operations are
  // skipped and keep their places.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->operation != operation) continue;
    // Moved out before the erase destroys the element; the caller then runs the callback without
    // the lock.
    Pending found = std::move(*it);
    pending_.erase(it);
    return found;
  }
  return std::nullopt;
}

void SimPushClient::setWrapperType(const std::string& wrapperType) {
  record("setWrapperType", {wrapperType});
}
void SimPushClient::setAppId(const std::optional<std::string>& appId) {
  record("setAppId", {optionalText(appId)});
}
void SimPushClient::initWithLaunchOptions(const std::optional<Dictionary>& launchOptions) {
  // Absent launch options are recorded as a default Value, while an empty dictionary is recorded
  // as a dictionary.
  record("initWithLaunchOptions", {launchOptions ? Value(*launchOptions) : Value()});
}
void SimPushClient::onesignalLog(int level, const std::string& message) {
  // Log lines go to a list of their own, so they do not appear among the recorded calls.
  std::lock_guard lock(mutex_);
  logLines_.emplace_back(level, message);
}
void SimPushClient::setLogLevel(int logLevel, int visualLevel) {
  record("setLogLevel", {logLevel, visualLevel});
}
void SimPushClient::setNotificationWillShowInForegroundHandler(ForegroundHandler handler) {
  // Must come before the lock below: record takes the same mutex, and the thread would deadlock on
  // itself. Every method here that records and then changes state keeps this order.
  record("setNotificationWillShowInForegroundHandler");
  std::lock_guard lock(mutex_);
  foreground_ = std::move(handler);
}
void SimPushClient::setNotificationOpenedHandler(OpenedHandler handler) {
  record("setNotificationOpenedHandler");
  std::lock_guard lock(mutex_);
  // There is one handler at a time; setting another replaces it.
  opened_ = std::move(handler);
}
Dictionary SimPushClient::deviceState() {
  std::lock_guard lock(mutex_);
  return deviceState_;
}
void SimPushClient::setLanguage(const std::string& language, Success success, Failure failure) {
  record("setLanguage", {language});
  // The name must match the one recorded above, because the test uses it both to find the call and
  // to answer it.
  wait("setLanguage", ignoringResult(std::move(success)), std::move(failure));
}
// Observers add up instead of replacing each other, and one added twice is notified twice. Adding
// is not recorded as a call; observerCount shows it.
void SimPushClient::addPermissionObserver(StateChangeObserver observer) {
  std::lock_guard lock(mutex_);
  permissionObservers_.push_back(std::move(observer));
}
void SimPushClient::addSubscriptionObserver(StateChangeObserver observer) {
  std::lock_guard lock(mutex_);
  subscriptionObservers_.push_back(std::move(observer));
}
void SimPushClient::addEmailSubscriptionObserver(SubscriptionChangeObserver observer) {
  std::lock_guard lock(mutex_);
  emailObservers_.push_back(std::move(observer));
}
void SimPushClient::addSMSSubscriptionObserver(SubscriptionChangeObserver observer) {
  std::lock_guard lock(mutex_);
  smsObservers_.push_back(std::move(observer));
}
void SimPushClient::getTags(ResultSuccess success, Failure failure) {
  record("getTags");
  wait("getTags", std::move(success), std::move(failure));
}
void SimPushClient::sendTags(const Dictionary& tags) {
  record("sendTags", {tags});
}
void SimPushClient::deleteTags(const std::vector<std::string>& keys) {
  record("deleteTags", {textArray(keys)});
}
void SimPushClient::promptForPushNotifications(bool fallbackToSettings,
                                               std::function<void(bool)> response) {
  record("promptForPushNotifications", {fallbackToSettings});
  std::lock_guard lock(mutex_);
  // The response goes into the answer slot with success and failure empty, so only answer can
  // deliver it.
  pending_.push_back({"promptForPushNotifications", {}, {}, std::move(response)});
}
void SimPushClient::registerForProvisionalAuthorization(std::function<void(bool)> done) {
  record("registerForProvisionalAuthorization");
  std::lock_guard lock(mutex_);
  pending_.push_back({"registerForProvisionalAuthorization", {}, {}, std::move(done)});
}
void SimPushClient::disablePush(bool disable) {
  record("disablePush", {disable});
}
void SimPushClient::postNotification(const Dictionary& notification, ResultSuccess success,
                                     Failure failure) {
  record("postNotification", {notification});
  wait("postNotification", std::move(success), std::move(failure));
}
bool SimPushClient::requiresUserPrivacyConsent() {
  std::lock_guard lock(mutex_);
  return requiresConsent_;
}
void SimPushClient::setRequiresUserPrivacyConsent(bool required) {
  record("setRequiresUserPrivacyConsent", {required});
  std::lock_guard lock(mutex_);
  requiresConsent_ = required;
}
// Granting consent lifts the requirement. Passing false is recorded but leaves the requirement as
// it was, so it does not bring back one already lifted.
void SimPushClient::consentGranted(bool granted) {
  record("consentGranted", {granted});
  std::lock_guard lock(mutex_);
  if (granted) requiresConsent_ = false;
}
void SimPushClient::setEmail(const std::string& email, const std::optional<std::string>& authHash,
                             Success success, Failure failure) {
  record("setEmail", {email, optionalText(authHash)});
  wait("setEmail", ignoringResult(std::move(success)), std::move(failure));
}
void SimPushClient::logoutEmail(Success success, Failure failure) {
  record("logoutEmail");
  wait("logoutEmail", ignoringResult(std::move(success)), std::move(failure));
}
void SimPushClient::setSMSNumber(const std::string& number,
                                 const std::optional<std::string>& authHash, ResultSuccess success,
                                 Failure failure) {
  record("setSMSNumber", {number, optionalText(authHash)});
  wait("setSMSNumber", std::move(success), std::move(failure));
}
void SimPushClient::logoutSMSNumber(ResultSuccess success, Failure failure) {
  record("logoutSMSNumber");
  wait("logoutSMSNumber", std::move(success), std::move(failure));
}
void SimPushClient::setExternalUserId(const std::string& externalId,
                                      const std::optional<std::string>& authHash,
                                      ResultSuccess success, Failure failure) {
  record("setExternalUserId", {externalId, optionalText(authHash)});
  wait("setExternalUserId", std::move(success), std::move(failure));
}
void SimPushClient::removeExternalUserId(ResultSuccess success, Failure failure) {
  record("removeExternalUserId");
  wait("removeExternalUserId", std::move(success), std::move(failure));
}
void SimPushClient::setLaunchURLsInApp(bool inApp) {
  record("setLaunchURLsInApp", {inApp});
}
void SimPushClient::setProvidesNotificationSettingsView(bool provides) {
  record("setProvidesNotificationSettingsView", {provides});
}
void SimPushClient::setInAppMessageClickHandler(InAppClickHandler handler) {
  record("setInAppMessageClickHandler");
  std::lock_guard lock(mutex_);
  click_ = std::move(handler);
}
void SimPushClient::setInAppMessageLifecycleHandler(InAppLifecycleHandler handler) {
  record("setInAppMessageLifecycleHandler");
  std::lock_guard lock(mutex_);
  lifecycle_ = std::move(handler);
}
void SimPushClient::addTriggers(const Dictionary& triggers) {
  record("addTriggers", {triggers});
  std::lock_guard lock(mutex_);
  // Merges into the stored triggers: a key already there gets the new value, and keys not
  // mentioned stay.
  for (const auto& [key, value] : triggers) triggers_.set(key, value);
}
void SimPushClient::removeTriggersForKeys(const std::vector<std::string>& keys) {
  record("removeTriggersForKeys", {textArray(keys)});
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) triggers_.erase(key);
}
std::optional<Value> SimPushClient::getTriggerValueForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  const Value* value = triggers_.find(key);
  // Returns a copy, since the pointer from find is into the shared dictionary and must not be used
  // after the lock is released.
  return value ? std::optional(*value) : std::nullopt;
}
void SimPushClient::pauseInAppMessages(bool paused) {
  record("pauseInAppMessages", {paused});
}
void SimPushClient::sendOutcome(const std::string& name, ResultSuccess success) {
  record("sendOutcome", {name});
  // Outcomes have no failure callback, so their entries can be completed only through succeed.
  wait("sendOutcome", std::move(success), {});
}
void SimPushClient::sendUniqueOutcome(const std::string& name, ResultSuccess success) {
  record("sendUniqueOutcome", {name});
  wait("sendUniqueOutcome", std::move(success), {});
}
void SimPushClient::sendOutcomeWithValue(const std::string& name, double value,
                                         ResultSuccess success) {
  record("sendOutcomeWithValue", {name, value});
  wait("sendOutcomeWithValue", std::move(success), {});
}
void SimPushClient::promptLocation() {
  record("promptLocation");
}
void SimPushClient::setLocationShared(bool shared) {
  record("setLocationShared", {shared});
  std::lock_guard lock(mutex_);
  // Kept as well as recorded, so that isLocationShared reads back the last value set.
  locationShared_ = shared;
}
bool SimPushClient::isLocationShared() {
  std::lock_guard lock(mutex_);
  return locationShared_;
}
void SimPushClient::enterLiveActivity(const std::string& activityId, const std::string& token,
                                      ResultSuccess success, Failure failure) {
  record("enterLiveActivity", {activityId, token});
  wait("enterLiveActivity", std::move(success), std::move(failure));
}
void SimPushClient::exitLiveActivity(const std::string& activityId, ResultSuccess success,
                                     Failure failure) {
  record("exitLiveActivity", {activityId});
  wait("exitLiveActivity", std::move(success), std::move(failure));
}

std::vector<SimPushClient::Call> SimPushClient::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<SimPushClient::Call> SimPushClient::callsOf(const std::string& operation) const {
  std::vector<Call> found;
  // Works on the copy that calls() returns, so the filter runs without the lock and later calls do
  // not disturb it. The order of the calls is kept.
  for (auto& call : calls()) {
    if (call.operation == operation) found.push_back(call);
  }
  return found;
}

std::vector<std::pair<int, std::string>> SimPushClient::logLines() const {
  std::lock_guard lock(mutex_);
  return logLines_;
}

// Completes the oldest waiting operation of this name. The lock is already released when the
// callback runs, so the callback may start another operation, even the same one, which then waits
// at the end of the queue. The entry is taken before its callback is checked, so it is used up
// even when the result is false.
bool SimPushClient::succeed(const std::string& operation, Dictionary result) {
  auto pending = takePending(operation);
  if (!pending || !pending->success) return false;
  pending->success(std::move(result));
  return true;
}

bool SimPushClient::fail(const std::string& operation, Dictionary errorDetails) {
  auto pending = takePending(operation);
  if (!pending || !pending->failure) return false;
  pending->failure(std::move(errorDetails));
  return true;
}

// For the operations that end in a yes or no, promptForPushNotifications and
// registerForProvisionalAuthorization; entries made by wait have no answer callback.
bool SimPushClient::answer(const std::string& operation, bool accepted) {
  auto pending = takePending(operation);
  if (!pending || !pending->answer) return false;
  pending->answer(accepted);
  return true;
}

// Counts unanswered entries only: two getTags calls followed by one succeed leave 1.
std::size_t SimPushClient::waiting(const std::string& operation) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& pending : pending_) count += pending.operation == operation ? 1 : 0;
  return count;
}

bool SimPushClient::showInForeground(const PushNotification& notification) {
  ForegroundHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called after it, so the handler may call the client, or even
    // replace itself, without deadlock. The event methods below do the same.
    handler = foreground_;
  }
  if (!handler) return false;
  // The handler decides by calling this completion, at once or later, and each call adds one
  // entry, empty when it passes no notification. The completion captures the client, which must
  // still exist when it is called.
  handler(notification, [this](std::optional<PushNotification> shown) {
    std::lock_guard lock(mutex_);
    displayed_.push_back(std::move(shown));
  });
  // True means that a handler was called, not that it chose to display anything; displayed() holds
  // the decisions.
  return true;
}

std::vector<std::optional<PushNotification>> SimPushClient::displayed() const {
  std::lock_guard lock(mutex_);
  return displayed_;
}

bool SimPushClient::open(const PushOpenedResult& opened) {
  OpenedHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = opened_;
  }
  if (!handler) return false;
  handler(opened);
  return true;
}

// Calls each observer in the order of adding, over a copy made under the lock. An observer may
// therefore add another during the call, and the new one first hears of the next change. Returns
// false when there were no observers.
template <class Observer, class... Args>
static bool notifyAll(std::mutex& mutex, const std::vector<Observer>& observers, Args&&... args) {
  std::vector<Observer> copy;
  {
    std::lock_guard lock(mutex);
    copy = observers;
  }
  // The arguments are passed as they are, not forwarded, because every observer needs them and the
  // first could otherwise move them away.
  for (const auto& observer : copy) observer(args...);
  return !copy.empty();
}

bool SimPushClient::changePermission(const Dictionary& change) {
  // The list is passed by reference and read only inside notifyAll, once the lock is held.
  return notifyAll(mutex_, permissionObservers_, change);
}
bool SimPushClient::changeSubscription(const Dictionary& change) {
  return notifyAll(mutex_, subscriptionObservers_, change);
}
bool SimPushClient::changeEmailSubscription(const Dictionary& from, const Dictionary& to) {
  return notifyAll(mutex_, emailObservers_, from, to);
}
bool SimPushClient::changeSMSSubscription(const Dictionary& from, const Dictionary& to) {
  return notifyAll(mutex_, smsObservers_, from, to);
}

bool SimPushClient::clickInAppMessage(const InAppMessageAction& action) {
  InAppClickHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = click_;
  }
  if (!handler) return false;
  handler(action);
  return true;
}

// One handler receives all stages and tells them apart by the first argument.
bool SimPushClient::inAppMessage(InAppMessageStage stage, const Dictionary& message) {
  InAppLifecycleHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = lifecycle_;
  }
  if (!handler) return false;
  handler(stage, message);
  return true;
}

std::size_t SimPushClient::observerCount(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  if (kind == "permission") return permissionObservers_.size();
  if (kind == "subscription") return subscriptionObservers_.size();
  if (kind == "email") return emailObservers_.size();
  if (kind == "sms") return smsObservers_.size();
  // An unknown kind gives 0, the same as a known kind without observers, so a misspelt name is not
  // reported.
  return 0;
}

void SimPushClient::setDeviceState(Dictionary state) {
  std::lock_guard lock(mutex_);
  // Replaces the whole state; nothing from the earlier dictionary is merged in.
  deviceState_ = std::move(state);
}

// Sets a trigger without recording a call, unlike addTriggers, so a test can prepare values and
// the recorded calls still show only what the app did.
void SimPushClient::setTrigger(const std::string& key, Value value) {
  std::lock_guard lock(mutex_);
  triggers_.set(key, std::move(value));
}

std::shared_ptr<SimPushClient> installSimPushClient(Platform& platform) {
  // The platform and the caller get the same client, so what the test scripts here is what users
  // of the service see.
  auto client = std::make_shared<SimPushClient>();
  platform.provide<PushClient>(client);
  return client;
}

}  // namespace odl
