#pragma once
// The push-notification service's client library as the push plugin sees it: start-up,
// foreground and opened notifications, subscription observers, account-side operations
// (tags, e-mail, SMS, external user id, language, outcomes, posting a notification),
// in-app messages, privacy consent, location and live activities. Completions and events
// may arrive on any thread. Typed service: platform().service<PushClient>().

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"

namespace odl {

// A received notification: its identifier and the library's own JSON text of it.
struct PushNotification {
  std::string notificationId;
  std::string jsonText;
};

// A notification the user opened (tapped), as the library's JSON text.
struct PushOpenedResult {
  std::string jsonText;
};

// A click on a button or link of an in-app message.
struct InAppMessageAction {
  std::optional<std::string> clickName;
  std::optional<std::string> clickUrl;
  bool firstClick = false;
  bool closesMessage = false;
  Dictionary dictionaryForm;  // may carry "outcomes" and "tags"
};

enum class InAppMessageStage { WillDisplay, DidDisplay, WillDismiss, DidDismiss };

class PushClient {
 public:
  using Success = std::function<void()>;
  using ResultSuccess = std::function<void(Dictionary result)>;
  using Failure = std::function<void(Dictionary errorDetails)>;
  // Called with the notification to show, or nothing to suppress it.
  using DisplayCompletion = std::function<void(std::optional<PushNotification>)>;
  using ForegroundHandler = std::function<void(PushNotification, DisplayCompletion)>;
  using OpenedHandler = std::function<void(PushOpenedResult)>;
  using StateChangeObserver = std::function<void(Dictionary change)>;
  // E-mail and SMS subscription changes: the dictionary forms of the old and new state.
  using SubscriptionChangeObserver = std::function<void(Dictionary from, Dictionary to)>;
  using InAppClickHandler = std::function<void(InAppMessageAction)>;
  using InAppLifecycleHandler = std::function<void(InAppMessageStage, Dictionary message)>;

  virtual ~PushClient() = default;

  // Start-up: wrapper type, application id (absent at launch) and launch options
  // (absent when the page initialises).
  virtual void setWrapperType(const std::string& wrapperType) = 0;
  virtual void setAppId(const std::optional<std::string>& appId) = 0;
  virtual void initWithLaunchOptions(const std::optional<Dictionary>& launchOptions) = 0;
  // The library's logger.
  virtual void onesignalLog(int level, const std::string& message) = 0;
  virtual void setLogLevel(int logLevel, int visualLevel) = 0;

  virtual void setNotificationWillShowInForegroundHandler(ForegroundHandler handler) = 0;
  virtual void setNotificationOpenedHandler(OpenedHandler handler) = 0;

  virtual Dictionary deviceState() = 0;
  virtual void setLanguage(const std::string& language, Success success, Failure failure) = 0;

  virtual void addPermissionObserver(StateChangeObserver observer) = 0;
  virtual void addSubscriptionObserver(StateChangeObserver observer) = 0;
  virtual void addEmailSubscriptionObserver(SubscriptionChangeObserver observer) = 0;
  virtual void addSMSSubscriptionObserver(SubscriptionChangeObserver observer) = 0;

  virtual void getTags(ResultSuccess success, Failure failure) = 0;
  virtual void sendTags(const Dictionary& tags) = 0;
  virtual void deleteTags(const std::vector<std::string>& keys) = 0;

  virtual void promptForPushNotifications(bool fallbackToSettings,
                                          std::function<void(bool accepted)> response) = 0;
  virtual void registerForProvisionalAuthorization(std::function<void(bool accepted)> done) = 0;
  virtual void disablePush(bool disable) = 0;
  virtual void postNotification(const Dictionary& notification, ResultSuccess success,
                                Failure failure) = 0;

  virtual bool requiresUserPrivacyConsent() = 0;
  virtual void setRequiresUserPrivacyConsent(bool required) = 0;
  virtual void consentGranted(bool granted) = 0;

  virtual void setEmail(const std::string& email, const std::optional<std::string>& authHash,
                        Success success, Failure failure) = 0;
  virtual void logoutEmail(Success success, Failure failure) = 0;
  virtual void setSMSNumber(const std::string& number, const std::optional<std::string>& authHash,
                            ResultSuccess success, Failure failure) = 0;
  virtual void logoutSMSNumber(ResultSuccess success, Failure failure) = 0;
  virtual void setExternalUserId(const std::string& externalId,
                                 const std::optional<std::string>& authHash, ResultSuccess success,
                                 Failure failure) = 0;
  virtual void removeExternalUserId(ResultSuccess success, Failure failure) = 0;

  virtual void setLaunchURLsInApp(bool inApp) = 0;
  virtual void setProvidesNotificationSettingsView(bool provides) = 0;

  virtual void setInAppMessageClickHandler(InAppClickHandler handler) = 0;
  virtual void setInAppMessageLifecycleHandler(InAppLifecycleHandler handler) = 0;
  virtual void addTriggers(const Dictionary& triggers) = 0;
  virtual void removeTriggersForKeys(const std::vector<std::string>& keys) = 0;
  virtual std::optional<Value> getTriggerValueForKey(const std::string& key) = 0;
  virtual void pauseInAppMessages(bool paused) = 0;

  virtual void sendOutcome(const std::string& name, ResultSuccess success) = 0;
  virtual void sendUniqueOutcome(const std::string& name, ResultSuccess success) = 0;
  virtual void sendOutcomeWithValue(const std::string& name, double value,
                                    ResultSuccess success) = 0;

  virtual void promptLocation() = 0;
  virtual void setLocationShared(bool shared) = 0;
  virtual bool isLocationShared() = 0;

  virtual void enterLiveActivity(const std::string& activityId, const std::string& token,
                                 ResultSuccess success, Failure failure) = 0;
  virtual void exitLiveActivity(const std::string& activityId, ResultSuccess success,
                                Failure failure) = 0;
};

}  // namespace odl
