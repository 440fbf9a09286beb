/*
 * Two sides meet in one object: the plugin drives the PushClient overrides, and a test drives the
 * methods that are not overrides. Calls are kept in calls_, while a completion waits in pending_
 * under its operation name until succeed, fail or answer takes it out. Handlers have one slot per
 * event and observers have lists, which the event methods use to reach the plugin. Because nothing
 * finishes by itself, a test has to let the plugin make its call first and complete it afterwards.
 * The recorded and installed state sits beside one mutex.
 */
#pragma once
// The simulated push client library: records every call with its arguments, keeps every
// handler and observer the plugin installs, and holds each completion until the test
// finishes it with a success or a failure. Tests fire foreground and opened notifications,
// subscription changes and in-app message events through it. Install with
// installSimPushClient(platform).

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/PushClient.h"

namespace odl {

class Platform;

class SimPushClient : public PushClient {
 public:
  // One entry of the call log. The operation string is also the key by which callsOf, succeed,
  // fail, answer and waiting select, so a test has to spell it exactly as it was recorded.
  struct Call {
    std::string operation;
    Array arguments;
  };

  void setWrapperType(const std::string& wrapperType) override;
  void setAppId(const std::optional<std::string>& appId) override;
  void initWithLaunchOptions(const std::optional<Dictionary>& launchOptions) override;
  void onesignalLog(int level, const std::string& message) override;
  void setLogLevel(int logLevel, int visualLevel) override;
  void setNotificationWillShowInForegroundHandler(ForegroundHandler handler) override;
  void setNotificationOpenedHandler(OpenedHandler handler) override;
  Dictionary deviceState() override;
  void setLanguage(const std::string& language, Success success, Failure failure) override;
  void addPermissionObserver(StateChangeObserver observer) override;
  void addSubscriptionObserver(StateChangeObserver observer) override;
  void addEmailSubscriptionObserver(SubscriptionChangeObserver observer) override;
  void addSMSSubscriptionObserver(SubscriptionChangeObserver observer) override;
  void getTags(ResultSuccess success, Failure failure) override;
  // Takes no callbacks, as does deleteTags, so there is no completion for succeed or fail to
  // finish; a test can only look at the recorded call.
  void sendTags(const Dictionary& tags) override;
  void deleteTags(const std::vector<std::string>& keys) override;
  // The response carries a plain bool and has no failure path, so it is finished through answer()
  // and not through succeed() or fail().
  void promptForPushNotifications(bool fallbackToSettings,
                                  std::function<void(bool)> response) override;
  void registerForProvisionalAuthorization(std::function<void(bool)> done) override;
  void disablePush(bool disable) override;
  void postNotification(const Dictionary& notification, ResultSuccess success,
                        Failure failure) override;
  bool requiresUserPrivacyConsent() override;
  void setRequiresUserPrivacyConsent(bool required) override;
  void consentGranted(bool granted) override;
  void setEmail(const std::string& email, const std::optional<std::string>& authHash,
                Success success, Failure failure) override;
  void logoutEmail(Success success, Failure failure) override;
  void setSMSNumber(const std::string& number, const std::optional<std::string>& authHash,
                    ResultSuccess success, Failure failure) override;
  void logoutSMSNumber(ResultSuccess success, Failure failure) override;
  void setExternalUserId(const std::string& externalId, const std::optional<std::string>& authHash,
                         ResultSuccess success, Failure failure) override;
  void removeExternalUserId(ResultSuccess success, Failure failure) override;
  void setLaunchURLsInApp(bool inApp) override;
  void setProvidesNotificationSettingsView(bool provides) override;
  void setInAppMessageClickHandler(InAppClickHandler handler) override;
  void setInAppMessageLifecycleHandler(InAppLifecycleHandler handler) override;
  void addTriggers(const Dictionary& triggers) override;
  void removeTriggersForKeys(const std::vector<std::string>& keys) override;
  // An empty optional means that there is no value for the key, which keeps that case apart from
  // any Value that is stored.
  std::optional<Value> getTriggerValueForKey(const std::string& key) override;
  void pauseInAppMessages(bool paused) override;
  // The three outcome calls accept a success callback only, so the plugin has no way to hear of a
  // failure from them.
  void sendOutcome(const std::string& name, ResultSuccess success) override;
  void sendUniqueOutcome(const std::string& name, ResultSuccess success) override;
  void sendOutcomeWithValue(const std::string& name, double value, ResultSuccess success) override;
  void promptLocation() override;
  void setLocationShared(bool shared) override;
  bool isLocationShared() override;
  void enterLiveActivity(const std::string& activityId, const std::string& token,
                         ResultSuccess success, Failure failure) override;
  void exitLiveActivity(const std::string& activityId, ResultSuccess success,
                        Failure failure) override;

  // What the plugin called, in order; calls of one operation.
  std::vector<Call> calls() const;
  // Returns copies, as calls() and logLines() do, so a test can keep the result while further
  // calls come in.
  std::vector<Call> callsOf(const std::string& operation) const;
  std::vector<std::pair<int, std::string>> logLines() const;

  // Finishes the oldest waiting completion of `operation`; false when none waits.
  bool succeed(const std::string& operation, Dictionary result = {});
  // Picks by operation first and by age second: with A, B and A waiting, failing B finishes the
  // second entry and leaves both A entries in their order.
  bool fail(const std::string& operation, Dictionary errorDetails);
  bool answer(const std::string& operation, bool accepted);  // prompt, provisional
  std::size_t waiting(const std::string& operation) const;

  // Events. Each returns false when the plugin installed no handler for it.
  bool showInForeground(const PushNotification& notification);
  // What the foreground completions were called with (nothing: suppressed).
  std::vector<std::optional<PushNotification>> displayed() const;
  // Opened notifications go to a single handler slot, unlike the permission, subscription, email
  // and SMS changes below, which have lists of observers.
  bool open(const PushOpenedResult& opened);
  bool changePermission(const Dictionary& change);
  bool changeSubscription(const Dictionary& change);
  // Email and SMS changes carry the old and the new state as two dictionaries, while permission
  // and subscription changes arrive as one.
  bool changeEmailSubscription(const Dictionary& from, const Dictionary& to);
  bool changeSMSSubscription(const Dictionary& from, const Dictionary& to);
  bool clickInAppMessage(const InAppMessageAction& action);
  bool inAppMessage(InAppMessageStage stage, const Dictionary& message);
  // How many observers of each kind were registered.
  std::size_t observerCount(const std::string& kind) const;

  void setDeviceState(Dictionary state);
  void setTrigger(const std::string& key, Value value);

 private:
  // One shape for every kind of completion, so that a single queue can hold them all. Prompt-like
  // calls use answer and the others use success and failure; callbacks that an operation does not
  // have stay empty and must be tested before use, since calling an empty std::function throws.
  struct Pending {
    std::string operation;
    ResultSuccess success;
    Failure failure;
    std::function<void(bool)> answer;
  };
  void record(std::string operation, Array arguments = {});
  void wait(std::string operation, ResultSuccess success, Failure failure);
  // Hands the entry over by value, so its callback can run after mutex_ is released. Keep it that
  // way: std::mutex is not recursive, and a completion that calls back into a locking method would
  // deadlock.
  std::optional<Pending> takePending(const std::string& operation);
  // Adapts a callback without a result to the ResultSuccess type that Pending stores, so
  // setLanguage, setEmail and logoutEmail can share the queue with calls that do return a result.
  static ResultSuccess ignoringResult(Success success);

  // Mutable so that const readers such as calls() and waiting() can lock it.
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<std::pair<int, std::string>> logLines_;
  std::deque<Pending> pending_;
  std::vector<std::optional<PushNotification>> displayed_;
  ForegroundHandler foreground_;
  OpenedHandler opened_;
  std::vector<StateChangeObserver> permissionObservers_;
  std::vector<StateChangeObserver> subscriptionObservers_;
  std::vector<SubscriptionChangeObserver> emailObservers_;
  std::vector<SubscriptionChangeObserver> smsObservers_;
  InAppClickHandler click_;
  InAppLifecycleHandler lifecycle_;
  Dictionary deviceState_;
  Dictionary triggers_;
  bool requiresConsent_ = false;
  bool locationShared_ = false;
};

// Returns the concrete type because the test controls are not part of PushClient.
std::shared_ptr<SimPushClient> installSimPushClient(Platform& platform);

}  // namespace odl
