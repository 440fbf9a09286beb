#pragma once
// The push plugin: forwards the page's calls to the push client library and turns the
// library's events and completions into answers on the callbacks the page registered. Its
// own parts: initialising the library before the application delegate's launch handling,
// the table of foreground notifications waiting for the page's display decision, the
// renamed subscription keys of e-mail and SMS changes, and the in-app click dictionary.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"
#include "platform/PushClient.h"

namespace odl {

class OneSignalPush : public ODLPlugin {
 public:
  OneSignalPush();

  // Launch hook: initialises the library with the launch options and no application id.
  // Runs from the application entry's pre-launch hook list.
  static void oneSignalApplication(const Dictionary& launchOptions);
  // Forgets the process-wide state (stored callbacks, the waiting opened notification and
  // the command delegate): a fresh process, for hosts that start the platform again.
  static void resetProcessState();

  void init(const ODLInvokedUrlCommand& command);
  void setNotificationWillShowInForegroundHandler(const ODLInvokedUrlCommand& command);
  void setNotificationOpenedHandler(const ODLInvokedUrlCommand& command);
  void completeNotification(const ODLInvokedUrlCommand& command);
  void getDeviceState(const ODLInvokedUrlCommand& command);
  void setLanguage(const ODLInvokedUrlCommand& command);
  void addPermissionObserver(const ODLInvokedUrlCommand& command);
  void addSubscriptionObserver(const ODLInvokedUrlCommand& command);
  void addEmailSubscriptionObserver(const ODLInvokedUrlCommand& command);
  void addSMSSubscriptionObserver(const ODLInvokedUrlCommand& command);
  void setLogLevel(const ODLInvokedUrlCommand& command);
  void getTags(const ODLInvokedUrlCommand& command);
  void sendTags(const ODLInvokedUrlCommand& command);
  void deleteTags(const ODLInvokedUrlCommand& command);
  void promptForPushNotificationsWithUserResponse(const ODLInvokedUrlCommand& command);
  void registerForProvisionalAuthorization(const ODLInvokedUrlCommand& command);
  void disablePush(const ODLInvokedUrlCommand& command);
  void postNotification(const ODLInvokedUrlCommand& command);
  void ignored(const ODLInvokedUrlCommand& command);
  void userProvidedPrivacyConsent(const ODLInvokedUrlCommand& command);
  void requiresUserPrivacyConsent(const ODLInvokedUrlCommand& command);
  void setRequiresUserPrivacyConsent(const ODLInvokedUrlCommand& command);
  void provideUserConsent(const ODLInvokedUrlCommand& command);
  void setEmail(const ODLInvokedUrlCommand& command);
  void setUnauthenticatedEmail(const ODLInvokedUrlCommand& command);
  void logoutEmail(const ODLInvokedUrlCommand& command);
  void setSMSNumber(const ODLInvokedUrlCommand& command);
  void setUnauthenticatedSMSNumber(const ODLInvokedUrlCommand& command);
  void logoutSMSNumber(const ODLInvokedUrlCommand& command);
  void setExternalUserId(const ODLInvokedUrlCommand& command);
  void removeExternalUserId(const ODLInvokedUrlCommand& command);
  void setLaunchURLsInApp(const ODLInvokedUrlCommand& command);
  void setProvidesNotificationSettingsView(const ODLInvokedUrlCommand& command);
  void setInAppMessageClickHandler(const ODLInvokedUrlCommand& command);
  void setInAppMessageLifecycleHandler(const ODLInvokedUrlCommand& command);
  void setOnWillDisplayInAppMessageHandler(const ODLInvokedUrlCommand& command);
  void setOnDidDisplayInAppMessageHandler(const ODLInvokedUrlCommand& command);
  void setOnWillDismissInAppMessageHandler(const ODLInvokedUrlCommand& command);
  void setOnDidDismissInAppMessageHandler(const ODLInvokedUrlCommand& command);
  void addTriggers(const ODLInvokedUrlCommand& command);
  void removeTriggersForKeys(const ODLInvokedUrlCommand& command);
  void getTriggerValueForKey(const ODLInvokedUrlCommand& command);
  void pauseInAppMessages(const ODLInvokedUrlCommand& command);
  void sendOutcome(const ODLInvokedUrlCommand& command);
  void sendUniqueOutcome(const ODLInvokedUrlCommand& command);
  void sendOutcomeWithValue(const ODLInvokedUrlCommand& command);
  void promptLocation(const ODLInvokedUrlCommand& command);
  void setLocationShared(const ODLInvokedUrlCommand& command);
  void isLocationShared(const ODLInvokedUrlCommand& command);
  void enterLiveActivity(const ODLInvokedUrlCommand& command);
  void exitLiveActivity(const ODLInvokedUrlCommand& command);

  // Notifications announced in the foreground and not yet completed (for inspection).
  std::size_t pendingForegroundCount() const;

 private:
  void registerActions();
  void onForegroundNotification(PushNotification notification,
                                PushClient::DisplayCompletion completion);
  std::weak_ptr<OneSignalPush> weakSelf();

  mutable std::mutex cacheMutex_;
  std::map<std::string, PushNotification> receivedNotificationCache_;
  std::map<std::string, PushClient::DisplayCompletion> notificationCompletionCache_;
};

}  // namespace odl
