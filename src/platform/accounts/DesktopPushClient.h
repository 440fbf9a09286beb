#pragma once
// The push client of the desktop. A desktop has no push channel, so notifications arrive
// from `ondrel push APP_DIR PAYLOAD.json` through the running instance: in the foreground
// they go to the page's foreground handler and are shown when the page says so; otherwise
// they are shown by the desktop's notification service, and a click reaches the opened
// handler (kept until the page installs one). The permission prompt is an alert (answered
// unattended by "permission"). The page's push settings (permission, disabled push, tags,
// consent, location sharing, language) live in the application's user defaults, so they
// survive restarts. The service's account operations (the device record, tags, language,
// e-mail and SMS subscriptions, external user id, outcomes, posting) go to the service's
// REST interface through PushServiceClient once the application id is known.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "platform/PushClient.h"
#include "platform/PushNotificationPresenter.h"
#include "platform/accounts/PushServiceClient.h"

namespace odl {

// The notification payload `ondrel push` hands over: a JSON object with the keys
// "notificationId", "title", "subtitle", "body", "launchURL" (texts) and "additionalData"
// (an object). Nothing, with a reason in `error`, for anything else: text that is not a
// JSON object, an unknown key, a value of the wrong type, neither title nor body, or more
// than kMaxPushPayloadBytes.
inline constexpr std::size_t kMaxPushPayloadBytes = 64 * 1024;
[[nodiscard]] Expected<Dictionary> parsePushPayload(const std::string& text);

class DesktopPushClient : public PushClient,
                          public std::enable_shared_from_this<DesktopPushClient> {
 public:
  explicit DesktopPushClient(std::shared_ptr<PushNotificationPresenter> presenter);

  // Where the service's REST interface is (default kDefaultPushServiceURL), and the
  // application id to use until the page's `init` names one.
  void configureService(const std::string& baseURL, const std::optional<std::string>& appId);
  PushServiceClient& service() { return *service_; }

  // A payload from `ondrel push` (main thread). Malformed payloads are logged and dropped.
  void receive(const std::string& payloadText);
  // The user clicked the desktop notification with this id (in this run or an earlier one).
  void notificationClicked(const std::string& notificationId);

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
  void sendTags(const Dictionary& tags) override;
  void deleteTags(const std::vector<std::string>& keys) override;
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
  std::optional<Value> getTriggerValueForKey(const std::string& key) override;
  void pauseInAppMessages(bool paused) override;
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

 private:
  // The persisted settings (user defaults key "ODLPushSettings").
  Dictionary settings() const;
  void updateSettings(const std::function<void(Dictionary&)>& change);
  bool settingFlag(const char* key, bool fallback) const;
  std::optional<std::string> permission() const;  // "granted", "denied" or nothing
  void decidePermission(bool granted);
  void show(const Dictionary& notification);
  void remember(const Dictionary& notification);
  static constexpr std::size_t kMaxRememberedNotifications = 32;
  void deliverOpened(const Dictionary& notification);
  static void unavailable(const char* operation, const Failure& failure);
  void sendTagsToService(const Dictionary& tags);
  // The e-mail or SMS subscription as the observers see it ("isSubscribed" and the ids).
  Dictionary emailSubscription() const;
  Dictionary smsSubscription() const;
  enum class Record { Email, SMS };
  // The completion of a change to the e-mail or SMS record: it tells that record's observers
  // what the record was when the change was asked for and what it is now, then `success`.
  ResultSuccess notifyingObservers(Record record, ResultSuccess success);

  std::shared_ptr<PushNotificationPresenter> presenter_;
  std::shared_ptr<PushServiceClient> service_ = std::make_shared<PushServiceClient>();
  ForegroundHandler foreground_;
  OpenedHandler opened_;
  std::deque<PushOpenedResult> waitingOpened_;
  std::vector<StateChangeObserver> permissionObservers_;
  std::vector<StateChangeObserver> subscriptionObservers_;
  std::vector<SubscriptionChangeObserver> emailObservers_;
  std::vector<SubscriptionChangeObserver> smsObservers_;
  Dictionary triggers_;
  int logLevel_ = 0;
};

}  // namespace odl
