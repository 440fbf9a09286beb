/*
 * Carries page commands to the platform's PushClient and brings its answers and events back to the
 * page. A command's own answer goes through a Reply made from that command, while most events look
 * up a callback id stored by kind in state shared by the whole process. Events need `init` to have
 * run, because it records the delegate they are sent through; it then starts the library and
 * delivers an opened notification that was waiting. Notifications that arrive in the foreground
 * are kept per plugin instance until `completeNotification` gives the library the page's decision.
 */
#include "plugins/push/OneSignalPush.h"

#include <utility>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"

namespace odl {

ODL_REGISTER_CLASS(OneSignalPush)

namespace {

// Names of the stored callback identifiers, one per event or action kind.
namespace kind {
// These are the keys of one map, so each has to differ from the others. Two equal names would let
// one command's callback id replace another's.
constexpr const char* WillShow = "notificationWillShowInForegoundCallbackId";
constexpr const char* Opened = "notificationOpenedCallbackId";
constexpr const char* Permission = "permissionObserverCallbackId";
constexpr const char* Subscription = "subscriptionObserverCallbackId";
constexpr const char* EmailSubscription = "emailSubscriptionCallbackId";
constexpr const char* SMSSubscription = "smsSubscriptionCallbackId";
constexpr const char* SetLanguage = "setLanguageCallbackId";
constexpr const char* GetTags = "getTagsCallbackId";
constexpr const char* Prompt = "promptForPushNotificationsWithUserResponseCallbackId";
constexpr const char* Provisional = "registerForProvisionalAuthorizationCallbackId";
constexpr const char* PostNotification = "postNotificationCallbackId";
constexpr const char* SetEmail = "setEmailCallbackId";
constexpr const char* SetUnauthenticatedEmail = "setUnauthenticatedEmailCallbackId";
constexpr const char* LogoutEmail = "logoutEmailCallbackId";
constexpr const char* SetSMSNumber = "setSMSNumberCallbackId";
constexpr const char* SetUnauthenticatedSMSNumber = "setUnauthenticatedSMSNumberCallbackId";
constexpr const char* LogoutSMSNumber = "logoutSMSNumberCallbackId";
constexpr const char* SetExternalId = "setExternalIdCallbackId";
constexpr const char* WillDisplay = "inAppMessageWillDisplayCallbackId";
constexpr const char* DidDisplay = "inAppMessageDidDisplayCallbackId";
constexpr const char* WillDismiss = "inAppMessageWillDismissCallbackId";
constexpr const char* DidDismiss = "inAppMessageDidDismissCallbackId";
constexpr const char* EnterLiveActivity = "enterLiveActivityCallbackId";
constexpr const char* ExitLiveActivity = "exitLiveActivityCallbackId";
}  // namespace kind

constexpr const char* kWrapperType = "ondrel";
// Sent as the error text by commands that answer when client() finds no push service. `init` has
// no answer to give and logs it instead.
constexpr const char* kUnavailable = "push notifications are not available on this platform";

// One set for the whole process. Library events arrive on any thread, so it is locked.
struct ProcessState {
  // Guards the three members below. It is not recursive, so code that holds it must not call
  // storeCallback, storedCallback, send or sendTo, which lock it themselves.
  std::mutex mutex;
  // Weak, because this state lasts as long as the process while a plugin and its delegate may go
  // away earlier.
  std::weak_ptr<ODLCommandDelegate> pluginCommandDelegate;
  // The opened notification that has not been delivered yet. There is one slot, so a newer one
  // replaces it.
  std::optional<PushOpenedResult> actionNotification;
  std::map<std::string, std::string> callbackIds;
};

// Built on first use, which the language makes thread-safe, so no other static object can meet it
// before it is constructed.
ProcessState& state() {
  static ProcessState shared;
  return shared;
}

// Asks whether there is a platform before touching it, so an early call gives null. The service is
// fetched anew for each command and not cached; callers must handle null by answering with an
// error or doing nothing.
std::shared_ptr<PushClient> client() {
  return hasPlatform() ? platform().service<PushClient>() : nullptr;
}

// Stores `callbackId` for `name`; true when one was stored before.
bool storeCallback(const char* name, const std::optional<std::string>& callbackId) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Read before the map changes, since the answer is about the time before this call. The observer
  // commands use it to register with the library once and afterwards only swap the id.
  const bool had = s.callbackIds.count(name) != 0;
  if (callbackId) {
    s.callbackIds[name] = *callbackId;
  } else {
    // A command without a callback removes the stored id, and sendTo then drops events of that
    // kind.
    s.callbackIds.erase(name);
  }
  return had;
}

// Returns a copy made under the lock, so the caller can go on using it while another thread
// replaces the entry.
std::optional<std::string> storedCallback(const char* name) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  const auto it = s.callbackIds.find(name);
  return it == s.callbackIds.end() ? std::nullopt : std::optional(it->second);
}

// Every answer keeps its callback and goes through the delegate `init` stored; before
// `init` it is lost.
void send(ODLPluginResult result, const std::optional<std::string>& callbackId) {
  // The delegate is fetched under the lock but called after its release. Holding the lock during
  // the call would deadlock if the delegate led back into this code on the same thread.
  std::shared_ptr<ODLCommandDelegate> delegate;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    delegate = s.pluginCommandDelegate.lock();
  }
  if (!delegate || !callbackId) return;
  // Observers and handlers report many times to one id, so the page's callback must survive each
  // result.
  result.setKeepCallback(true);
  delegate->sendPluginResult(std::optional<ODLPluginResult>(std::move(result)), callbackId);
}

// An event whose kind has no stored id is dropped without a log line.
void sendTo(const char* name, ODLPluginResult result) {
  if (const auto id = storedCallback(name)) send(std::move(result), id);
}

ODLPluginResult ok(Value message) {
  return ODLPluginResult(ODLCommandStatus_OK, std::move(message));
}
ODLPluginResult okEmpty() {
  // An OK that carries no message at all, which is different from one whose message is null.
  return ODLPluginResult(ODLCommandStatus_OK, std::nullopt);
}
ODLPluginResult error(Value details) {
  return ODLPluginResult(ODLCommandStatus_ERROR, std::move(details));
}
ODLPluginResult errorText(const std::string& text) {
  // Gives the errors made here one form, a dictionary such as {"error": "setEmail needs an e-mail
  // address"}. Errors reported by the library keep whatever form they came in.
  return error(Dictionary{{"error", text}});
}

// Where the answers of one command go: its own callback, through the delegate of the plugin
// that ran it. Every call is answered exactly once, before `init` too, and a later call of
// the same kind never takes an earlier call's answer.
struct Reply {
  // Weak, since the library may hold a completion for long and that must not keep the delegate
  // alive. An answer that comes after the delegate is gone is dropped.
  std::weak_ptr<ODLCommandDelegate> delegate;
  std::optional<std::string> callbackId;

  // Has to be const: the completions capture the Reply by value, and such a copy is const inside a
  // lambda that is not mutable.
  void send(ODLPluginResult result) const {
    const auto target = delegate.lock();
    if (!target || !callbackId) return;
    result.setKeepCallback(true);
    target->sendPluginResult(std::optional<ODLPluginResult>(std::move(result)), callbackId);
  }
};

// Takes all that an answer needs out of the command and the plugin, so a completion that runs
// later relies on neither of them being alive.
Reply replyTo(const ODLPlugin& plugin, const ODLInvokedUrlCommand& command) {
  return Reply{plugin.commandDelegate(), command.callbackId()};
}

// These three turn a Reply into the callback types that the library takes: a success without data,
// a success with a dictionary, and a failure whose details are passed on unchanged. Each lambda
// owns its copy of the Reply, so it may run long after the command returned.
PushClient::Success okTo(Reply reply) {
  return [reply] { reply.send(okEmpty()); };
}
PushClient::ResultSuccess resultTo(Reply reply) {
  return [reply](Dictionary result) { reply.send(ok(std::move(result))); };
}
PushClient::Failure failureTo(Reply reply) {
  return [reply](Dictionary details) { reply.send(error(std::move(details))); };
}

// The library's JSON text as a dictionary; nothing when it does not parse.
std::optional<Value> parsedDictionary(const std::string& jsonText) {
  // Valid JSON of another kind, such as [1] or 42, gives nothing as well.
  auto parsed = parseJson(jsonText);
  if (!parsed || !parsed->isDictionary()) return std::nullopt;
  return std::move(parsed).toOptional();
}

// Delivers the waiting opened notification when the delegate is known.
void deliverOpenedNotification() {
  std::optional<PushOpenedResult> opened;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Called both from `init` and from the opened handler, so whichever comes second finds
    // notification and delegate together and delivers. Until then the notification stays in its
    // slot.
    if (!s.actionNotification || !s.pluginCommandDelegate.lock()) return;
    // Copied, not moved: text that does not parse is left in the slot, and the slot is cleared
    // only after the event was sent.
    opened = s.actionNotification;
  }
  // The lock is released by now, as sendTo takes the same mutex.
  const auto parsed = parsedDictionary(opened->jsonText);
  if (!parsed) return;
  sendTo(kind::Opened, ok(*parsed));
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.actionNotification.reset();
}

// Shared by both ways of starting. At application launch there are launch options but no app id;
// from the page's `init` there is an app id but no launch options. The wrapper type and the app id
// are set ahead of the call that starts the library.
void initialise(PushClient& library, const std::optional<std::string>& appId,
                const std::optional<Dictionary>& launchOptions) {
  library.setWrapperType(kWrapperType);
  library.setAppId(appId);
  library.initWithLaunchOptions(launchOptions);
}

// The dictionary with "isSubscribed" moved to `key`.
Dictionary renamedSubscription(Dictionary stateForm, const char* key) {
  if (const Value* subscribed = stateForm.find("isSubscribed")) {
    // Copied before the erase, because `subscribed` points into the dictionary and would dangle
    // afterwards. A form {"isSubscribed": true} with the key "isSMSSubscribed" becomes
    // {"isSMSSubscribed": true}; a form without the entry is returned as it came.
    Value moved = *subscribed;
    stateForm.erase("isSubscribed");
    stateForm.set(key, std::move(moved));
  }
  return stateForm;
}

// The observer keeps the two bare pointers for as long as the library keeps it, so pass string
// literals or the constants above and no text that can be freed.
PushClient::SubscriptionChangeObserver renamingObserver(const char* name, const char* key) {
  return [name, key](Dictionary from, Dictionary to) {
    sendTo(name, ok(Dictionary{{"from", renamedSubscription(std::move(from), key)},
                               {"to", renamedSubscription(std::move(to), key)}}));
  };
}

// A missing entry becomes null, so the page finds the key in the event whether or not the library
// gave a value.
Value entryOrNull(const Dictionary& dictionary, const char* key) {
  const Value* entry = dictionary.find(key);
  return entry ? *entry : Value();
}

Value optionalText(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value();
}

// Text arguments: the string, or nothing when the argument is missing or of another kind.
std::vector<std::string> stringsOf(const Array& values) {
  // Values that are not strings are skipped and the order is kept: ["a", 5, "b"] gives "a" and
  // "b".
  std::vector<std::string> strings;
  for (const Value& value : values) {
    if (value.isString()) strings.push_back(value.asString());
  }
  return strings;
}

}  // namespace

OneSignalPush::OneSignalPush() {
  registerActions();
}

// The strings are the action names that the page calls, so changing one breaks the page side even
// where the method behind it stays the same.
void OneSignalPush::registerActions() {
  registerAction("init", &OneSignalPush::init);
  registerAction("setNotificationWillShowInForegroundHandler",
                 &OneSignalPush::setNotificationWillShowInForegroundHandler);
  registerAction("setNotificationOpenedHandler", &OneSignalPush::setNotificationOpenedHandler);
  registerAction("completeNotification", &OneSignalPush::completeNotification);
  registerAction("getDeviceState", &OneSignalPush::getDeviceState);
  registerAction("setLanguage", &OneSignalPush::setLanguage);
  registerAction("addPermissionObserver", &OneSignalPush::addPermissionObserver);
  registerAction("addSubscriptionObserver", &OneSignalPush::addSubscriptionObserver);
  registerAction("addEmailSubscriptionObserver", &OneSignalPush::addEmailSubscriptionObserver);
  registerAction("addSMSSubscriptionObserver", &OneSignalPush::addSMSSubscriptionObserver);
  registerAction("setLogLevel", &OneSignalPush::setLogLevel);
  registerAction("getTags", &OneSignalPush::getTags);
  registerAction("sendTags", &OneSignalPush::sendTags);
  registerAction("deleteTags", &OneSignalPush::deleteTags);
  registerAction("promptForPushNotificationsWithUserResponse",
                 &OneSignalPush::promptForPushNotificationsWithUserResponse);
  registerAction("registerForProvisionalAuthorization",
                 &OneSignalPush::registerForProvisionalAuthorization);
  registerAction("disablePush", &OneSignalPush::disablePush);
  registerAction("postNotification", &OneSignalPush::postNotification);
  // These actions have no effect here but are registered all the same, so a page that calls them
  // finds an action under each name.
  for (const char* name : {"clearOneSignalNotifications", "unsubscribeWhenNotificationsAreDisabled",
                           "removeNotification", "removeGroupedNotifications"}) {
    registerAction(name, &OneSignalPush::ignored);
  }
  registerAction("userProvidedPrivacyConsent", &OneSignalPush::userProvidedPrivacyConsent);
  registerAction("requiresUserPrivacyConsent", &OneSignalPush::requiresUserPrivacyConsent);
  registerAction("setRequiresUserPrivacyConsent", &OneSignalPush::setRequiresUserPrivacyConsent);
  registerAction("provideUserConsent", &OneSignalPush::provideUserConsent);
  registerAction("setEmail", &OneSignalPush::setEmail);
  registerAction("setUnauthenticatedEmail", &OneSignalPush::setUnauthenticatedEmail);
  registerAction("logoutEmail", &OneSignalPush::logoutEmail);
  registerAction("setSMSNumber", &OneSignalPush::setSMSNumber);
  registerAction("setUnauthenticatedSMSNumber", &OneSignalPush::setUnauthenticatedSMSNumber);
  registerAction("logoutSMSNumber", &OneSignalPush::logoutSMSNumber);
  registerAction("setExternalUserId", &OneSignalPush::setExternalUserId);
  registerAction("removeExternalUserId", &OneSignalPush::removeExternalUserId);
  registerAction("setLaunchURLsInApp", &OneSignalPush::setLaunchURLsInApp);
  registerAction("setProvidesNotificationSettingsView",
                 &OneSignalPush::setProvidesNotificationSettingsView);
  registerAction("setInAppMessageClickHandler", &OneSignalPush::setInAppMessageClickHandler);
  registerAction("setInAppMessageLifecycleHandler",
                 &OneSignalPush::setInAppMessageLifecycleHandler);
  registerAction("setOnWillDisplayInAppMessageHandler",
                 &OneSignalPush::setOnWillDisplayInAppMessageHandler);
  registerAction("setOnDidDisplayInAppMessageHandler",
                 &OneSignalPush::setOnDidDisplayInAppMessageHandler);
  registerAction("setOnWillDismissInAppMessageHandler",
                 &OneSignalPush::setOnWillDismissInAppMessageHandler);
  registerAction("setOnDidDismissInAppMessageHandler",
                 &OneSignalPush::setOnDidDismissInAppMessageHandler);
  registerAction("addTriggers", &OneSignalPush::addTriggers);
  registerAction("removeTriggersForKeys", &OneSignalPush::removeTriggersForKeys);
  registerAction("getTriggerValueForKey", &OneSignalPush::getTriggerValueForKey);
  registerAction("pauseInAppMessages", &OneSignalPush::pauseInAppMessages);
  registerAction("sendOutcome", &OneSignalPush::sendOutcome);
  registerAction("sendUniqueOutcome", &OneSignalPush::sendUniqueOutcome);
  registerAction("sendOutcomeWithValue", &OneSignalPush::sendOutcomeWithValue);
  registerAction("promptLocation", &OneSignalPush::promptLocation);
  registerAction("setLocationShared", &OneSignalPush::setLocationShared);
  registerAction("isLocationShared", &OneSignalPush::isLocationShared);
  registerAction("enterLiveActivity", &OneSignalPush::enterLiveActivity);
  registerAction("exitLiveActivity", &OneSignalPush::exitLiveActivity);
}

// Starts the library at application launch, before a page has given an app id. It stores no
// delegate, so events still wait for `init`, which supplies the id and starts the library again.
void OneSignalPush::oneSignalApplication(const Dictionary& launchOptions) {
  if (const auto library = client()) initialise(*library, std::nullopt, launchOptions);
}

// Forgets the delegate, the waiting notification and the stored ids. Handlers already given to the
// library stay there but find no id or delegate to send to. The next observer command counts as
// the first again and registers with the library.
void OneSignalPush::resetProcessState() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.pluginCommandDelegate.reset();
  s.actionNotification.reset();
  s.callbackIds.clear();
}

std::weak_ptr<OneSignalPush> OneSignalPush::weakSelf() {
  // Works only once a shared_ptr owns the plugin, so it must not be called from the constructor,
  // where shared_from_this would throw.
  return std::static_pointer_cast<OneSignalPush>(shared_from_this());
}

// Counts distinct notification ids that still wait for completeNotification. Two notifications
// with the same id count once.
std::size_t OneSignalPush::pendingForegroundCount() const {
  std::lock_guard lock(cacheMutex_);
  return receivedNotificationCache_.size();
}

// Sends no answer to the page on any path.
void OneSignalPush::init(const ODLInvokedUrlCommand& command) {
  {
    // The delegate is stored before the library starts, so events raised during the start can
    // already be delivered.
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.pluginCommandDelegate = commandDelegate();
  }
  {
    // Notifications held from before are forgotten and their completions are not called. A later
    // completeNotification with one of those ids only logs. The two mutexes are taken one after
    // the other and not together, so there is no lock order to keep.
    std::lock_guard lock(cacheMutex_);
    receivedNotificationCache_.clear();
    notificationCompletionCache_.clear();
  }
  const auto library = client();
  if (!library) {
    log(std::string("OneSignalPush init: ") + kUnavailable);
    return;
  }
  initialise(*library, command.stringArgument(0), std::nullopt);
  // Comes last, when delegate and library are both set up. It sends a notification that was opened
  // before this `init`.
  deliverOpenedNotification();
}

void OneSignalPush::setNotificationWillShowInForegroundHandler(
    const ODLInvokedUrlCommand& command) {
  // Stored first, so a notification that arrives as soon as the handler is set finds its callback.
  storeCallback(kind::WillShow, command.callbackId());
  if (const auto library = client()) {
    // The handler needs the plugin because the caches are its members. It holds the plugin weakly,
    // as the library may keep the handler after the plugin is gone; a notification that comes then
    // is dropped together with its completion.
    library->setNotificationWillShowInForegroundHandler(
        [weak = weakSelf()](PushNotification notification,
                            PushClient::DisplayCompletion completion) {
          if (const auto self = weak.lock())
            self->onForegroundNotification(std::move(notification), std::move(completion));
        });
  }
}

void OneSignalPush::onForegroundNotification(PushNotification notification,
                                             PushClient::DisplayCompletion completion) {
  const auto parsed = parsedDictionary(notification.jsonText);
  {
    // Both entries are in place before the page hears of the notification, so even an immediate
    // completeNotification finds them. A second notification with the same id replaces the first.
    std::lock_guard lock(cacheMutex_);
    receivedNotificationCache_[notification.notificationId] = notification;
    notificationCompletionCache_[notification.notificationId] = std::move(completion);
  }
  // A notification whose text does not parse stays in the caches although the page is not told
  // about it.
  if (parsed) sendTo(kind::WillShow, ok(*parsed));
}

void OneSignalPush::setNotificationOpenedHandler(const ODLInvokedUrlCommand& command) {
  storeCallback(kind::Opened, command.callbackId());
  if (const auto library = client()) {
    // Captures nothing and works on process state alone, so an opened notification is kept even
    // when no plugin instance exists at that moment.
    library->setNotificationOpenedHandler([](PushOpenedResult opened) {
      {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.actionNotification = std::move(opened);
      }
      // Outside the block above because deliverOpenedNotification locks the same mutex. Without a
      // delegate it leaves the notification for the next `init`.
      deliverOpenedNotification();
    });
  }
}

// A missing id is taken as the empty text and a missing flag as false, which means do not display.
void OneSignalPush::completeNotification(const ODLInvokedUrlCommand& command) {
  const std::string notificationId = command.stringArgument(0).value_or("");
  const bool display = command.boolArgument(1).value_or(false);
  PushClient::DisplayCompletion completion;
  std::optional<PushNotification> notification;
  {
    std::lock_guard lock(cacheMutex_);
    const auto found = notificationCompletionCache_.find(notificationId);
    if (found != notificationCompletionCache_.end()) {
      // Moved out and erased under the lock, so of two calls with the same id only the first gets
      // the completion, and the library is told once.
      completion = std::move(found->second);
      notificationCompletionCache_.erase(found);
      const auto stored = receivedNotificationCache_.find(notificationId);
      if (stored != receivedNotificationCache_.end()) {
        notification = std::move(stored->second);
        receivedNotificationCache_.erase(stored);
      }
    }
  }
  // Reached for an id that is unknown, already completed or cleared by `init`. The id is quoted as
  // a script string literal, so odd characters in it cannot break up the log line.
  if (!completion) {
    const std::string message =
        "OneSignal (ondrel) completeNotification: no completion found for notification id " +
        javaScriptStringLiteral(notificationId);
    if (const auto library = client()) {
      library->onesignalLog(2, message);
    } else {
      log(message);
    }
    return;
  }
  // Called without the lock, since the library may bring the next notification from inside it, and
  // onForegroundNotification takes the same mutex. Passing the notification asks for it to be
  // displayed, and passing nothing suppresses it.
  completion(display ? notification : std::nullopt);
}

// The state is read and answered within the call; no library callback is involved.
void OneSignalPush::getDeviceState(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  reply.send(ok(library->deviceState()));
}

void OneSignalPush::setLanguage(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::SetLanguage, command.callbackId());
  const auto language = command.stringArgument(0);
  const auto library = client();
  // The library is checked before the argument, so without a push service the page is told that
  // push is unavailable even when the language is missing too. The other commands that answer and
  // can report a missing argument keep the same order.
  if (!library) return reply.send(errorText(kUnavailable));
  if (!language) return reply.send(errorText("setLanguage needs a language code"));
  library->setLanguage(*language, okTo(reply), failureTo(reply));
}

void OneSignalPush::addPermissionObserver(const ODLInvokedUrlCommand& command) {
  // The observer looks its id up when a change arrives. One registration is therefore enough, and
  // a later call only redirects the events to its own callback. Registering again would report
  // each change twice.
  const bool registered = storeCallback(kind::Permission, command.callbackId());
  const auto library = client();
  if (registered || !library) return;
  library->addPermissionObserver([](Dictionary change) { sendTo(kind::Permission, ok(change)); });
}

void OneSignalPush::addSubscriptionObserver(const ODLInvokedUrlCommand& command) {
  const bool registered = storeCallback(kind::Subscription, command.callbackId());
  const auto library = client();
  if (registered || !library) return;
  library->addSubscriptionObserver(
      [](Dictionary change) { sendTo(kind::Subscription, ok(change)); });
}

void OneSignalPush::addEmailSubscriptionObserver(const ODLInvokedUrlCommand& command) {
  const bool registered = storeCallback(kind::EmailSubscription, command.callbackId());
  const auto library = client();
  if (registered || !library) return;
  // The library uses "isSubscribed" for e-mail too; renaming it in both the old and the new state
  // lets the page tell the e-mail event from the others.
  library->addEmailSubscriptionObserver(
      renamingObserver(kind::EmailSubscription, "isEmailSubscribed"));
}

void OneSignalPush::addSMSSubscriptionObserver(const ODLInvokedUrlCommand& command) {
  const bool registered = storeCallback(kind::SMSSubscription, command.callbackId());
  const auto library = client();
  if (registered || !library) return;
  // Follows the e-mail observer, with the key "isSMSSubscribed".
  library->addSMSSubscriptionObserver(renamingObserver(kind::SMSSubscription, "isSMSSubscribed"));
}

// Both numbers are needed. Fractions are cut off, so 2.9 is passed as 2.
void OneSignalPush::setLogLevel(const ODLInvokedUrlCommand& command) {
  const auto level = command.numberArgument(0);
  const auto visual = command.numberArgument(1);
  if (!level || !visual) return log("OneSignalPush setLogLevel: two numbers expected; ignored");
  if (const auto library = client())
    library->setLogLevel(static_cast<int>(*level), static_cast<int>(*visual));
}

void OneSignalPush::getTags(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::GetTags, command.callbackId());
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  // The tags come back later as a dictionary, through the Reply made above and not through the
  // stored id, so two overlapping calls each get their own answer.
  library->getTags(resultTo(reply), failureTo(reply));
}

// Has no answer: a wrong argument shows up in the log only, and without a library the call does
// nothing.
void OneSignalPush::sendTags(const ODLInvokedUrlCommand& command) {
  const auto tags = command.dictionaryArgument(0);
  if (!tags) return log("OneSignalPush sendTags: a dictionary of tags expected; ignored");
  if (const auto library = client()) library->sendTags(*tags);
}

void OneSignalPush::deleteTags(const ODLInvokedUrlCommand& command) {
  // The keys are the command's arguments themselves, not an array in argument 0 as in
  // removeTriggersForKeys.
  if (const auto library = client()) library->deleteTags(stringsOf(command.arguments()));
}

void OneSignalPush::promptForPushNotificationsWithUserResponse(
    const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::Prompt, command.callbackId());
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  // A missing first argument counts as false. The user's decision is sent as a bare boolean.
  library->promptForPushNotifications(
      command.boolArgument(0).value_or(false), [reply](bool accepted) {
        reply.send(ODLPluginResult::resultWithStatusMessageAsBool(ODLCommandStatus_OK, accepted));
      });
}

void OneSignalPush::registerForProvisionalAuthorization(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::Provisional, command.callbackId());
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  library->registerForProvisionalAuthorization([reply](bool accepted) {
    // The decision goes out as the text "true" or "false" under "accepted", unlike the bare
    // boolean of the prompt above. A page that tests it for truth would take "false" for true.
    reply.send(ok(Dictionary{{"accepted", accepted ? "true" : "false"}}));
  });
}

void OneSignalPush::disablePush(const ODLInvokedUrlCommand& command) {
  const auto disable = command.boolArgument(0);
  // A missing flag is not read as false, because false is a request of its own that would be
  // passed to the library.
  if (!disable) return log("OneSignalPush disablePush: a boolean expected; ignored");
  if (const auto library = client()) library->disablePush(*disable);
}

void OneSignalPush::postNotification(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::PostNotification, command.callbackId());
  const auto notification = command.dictionaryArgument(0);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  if (!notification)
    return reply.send(errorText("postNotification needs a notification dictionary"));
  // A failure that carries a "returned" entry is passed on as that entry alone. Without one the
  // page gets {"error": "HTTP no response error"}.
  library->postNotification(*notification, resultTo(reply), [reply](Dictionary details) {
    const Value* returned = details.find("returned");
    reply.send(returned ? error(*returned) : errorText("HTTP no response error"));
  });
}

// Shared by the actions that registerActions accepts without effect. It sends no answer, so a page
// callback given to one of them is not called.
void OneSignalPush::ignored(const ODLInvokedUrlCommand&) {}

void OneSignalPush::userProvidedPrivacyConsent(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  // Worked out as the opposite of whether the library still requires consent; no separate record
  // of the user's answer is read. The result is a bare boolean, while requiresUserPrivacyConsent
  // wraps its own in {"value": ...}.
  reply.send(ODLPluginResult::resultWithStatusMessageAsBool(
      ODLCommandStatus_OK, !library->requiresUserPrivacyConsent()));
}

void OneSignalPush::requiresUserPrivacyConsent(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  reply.send(ok(Dictionary{{"value", library->requiresUserPrivacyConsent()}}));
}

void OneSignalPush::setRequiresUserPrivacyConsent(const ODLInvokedUrlCommand& command) {
  // A call without arguments is ignored silently, while an argument of the wrong kind is logged.
  if (command.arguments().empty()) return;
  const auto required = command.boolArgument(0);
  if (!required) return log("OneSignalPush setRequiresUserPrivacyConsent: a boolean expected");
  if (const auto library = client()) library->setRequiresUserPrivacyConsent(*required);
}

void OneSignalPush::provideUserConsent(const ODLInvokedUrlCommand& command) {
  if (command.arguments().empty()) return;
  const auto granted = command.boolArgument(0);
  if (!granted) return log("OneSignalPush provideUserConsent: a boolean expected");
  // Both answers are passed on, so false reaches the library as a refusal and is not treated as a
  // missing value.
  if (const auto library = client()) library->consentGranted(*granted);
}

void OneSignalPush::setEmail(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::SetEmail, command.callbackId());
  const auto email = command.stringArgument(0);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  if (!email) return reply.send(errorText("setEmail needs an e-mail address"));
  // The second argument is optional and goes to the library as nothing when it is missing. Success
  // is answered without data.
  library->setEmail(*email, command.stringArgument(1), okTo(reply), failureTo(reply));
}

void OneSignalPush::setUnauthenticatedEmail(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::SetUnauthenticatedEmail, command.callbackId());
  const auto email = command.stringArgument(0);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  if (!email) return reply.send(errorText("setUnauthenticatedEmail needs an e-mail address"));
  // The same library call as setEmail with the second value left out. A second argument from the
  // page is not read.
  library->setEmail(*email, std::nullopt, okTo(reply), failureTo(reply));
}

void OneSignalPush::logoutEmail(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::LogoutEmail, command.callbackId());
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  // Needs no argument, so the missing library is the one error raised here; other failures come
  // from the library itself.
  library->logoutEmail(okTo(reply), failureTo(reply));
}

void OneSignalPush::setSMSNumber(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::SetSMSNumber, command.callbackId());
  const auto number = command.stringArgument(0);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  if (!number) return reply.send(errorText("setSMSNumber needs a phone number"));
  // Unlike setEmail, success brings a dictionary from the library, and it is passed on to the
  // page.
  library->setSMSNumber(*number, command.stringArgument(1), resultTo(reply), failureTo(reply));
}

void OneSignalPush::setUnauthenticatedSMSNumber(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::SetUnauthenticatedSMSNumber, command.callbackId());
  const auto number = command.stringArgument(0);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  if (!number) return reply.send(errorText("setUnauthenticatedSMSNumber needs a phone number"));
  // Differs from setSMSNumber only in that no second value is passed on, even if the page sends
  // one.
  library->setSMSNumber(*number, std::nullopt, resultTo(reply), failureTo(reply));
}

void OneSignalPush::logoutSMSNumber(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::LogoutSMSNumber, command.callbackId());
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  // Answers with the library's dictionary, where logoutEmail answers with an empty OK.
  library->logoutSMSNumber(resultTo(reply), failureTo(reply));
}

void OneSignalPush::setExternalUserId(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::SetExternalId, command.callbackId());
  const auto externalId = command.stringArgument(0);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  if (!externalId) return reply.send(errorText("setExternalUserId needs an external user id"));
  // The argument count is checked before the second argument is read, so a call with the id alone
  // passes no hash.
  const auto hash =
      command.arguments().size() > 1 ? command.stringArgument(1) : std::optional<std::string>();
  library->setExternalUserId(
      *externalId, hash, resultTo(reply),
      // The client keeps its completions: they hold it weakly, or neither is ever freed.
      [reply, weakLibrary = std::weak_ptr(library)](Dictionary details) {
        // If the client is gone only the log line is lost; the page still gets its error below.
        // Details that cannot be written as JSON are logged as "{}".
        if (const auto library = weakLibrary.lock())
          library->onesignalLog(6, "Set external user id Failure with error: " +
                                       toJson(Value(details)).value_or("{}"));
        // Comes after the log line because it moves the details away.
        reply.send(error(std::move(details)));
      });
}

void OneSignalPush::removeExternalUserId(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  // Success and failure are handled as in setExternalUserId, with the same weak hold on the
  // client, but no callback id is stored by kind.
  library->removeExternalUserId([reply](Dictionary result) { reply.send(ok(std::move(result))); },
                                [reply, weakLibrary = std::weak_ptr(library)](Dictionary details) {
                                  if (const auto library = weakLibrary.lock())
                                    library->onesignalLog(
                                        6, "Remove external user id Failure with error: " +
                                               toJson(Value(details)).value_or("{}"));
                                  reply.send(error(std::move(details)));
                                });
}

void OneSignalPush::setLaunchURLsInApp(const ODLInvokedUrlCommand& command) {
  const auto inApp = command.boolArgument(0);
  if (!inApp) return log("OneSignalPush setLaunchURLsInApp: a boolean expected; ignored");
  // The flag is passed on as given, and the page gets no answer either way.
  if (const auto library = client()) library->setLaunchURLsInApp(*inApp);
}

void OneSignalPush::setProvidesNotificationSettingsView(const ODLInvokedUrlCommand& command) {
  const auto provides = command.boolArgument(0);
  if (!provides)
    return log("OneSignalPush setProvidesNotificationSettingsView: a boolean expected; ignored");
  if (const auto library = client()) library->setProvidesNotificationSettingsView(*provides);
}

void OneSignalPush::setInAppMessageClickHandler(const ODLInvokedUrlCommand& command) {
  const auto library = client();
  if (!library) return;
  // The id is captured in the handler and not stored by kind, so clicks go to the command that
  // installed it. They still travel through the delegate that `init` stored and are lost before
  // that.
  library->setInAppMessageClickHandler([callbackId = command.callbackId()](InAppMessageAction a) {
    // A name or URL that is not set, and outcomes or tags absent from the dictionary form, are
    // sent as null, so the event has the same six keys each time.
    send(ok(Dictionary{{"clickName", optionalText(a.clickName)},
                       {"clickUrl", optionalText(a.clickUrl)},
                       {"firstClick", a.firstClick},
                       {"closesMessage", a.closesMessage},
                       {"outcomes", entryOrNull(a.dictionaryForm, "outcomes")},
                       {"tags", entryOrNull(a.dictionaryForm, "tags")}}),
         callbackId);
  });
}

// The command's own callback is not used. Events go to the ids that the four setOn... commands
// store, and a stage without one is dropped.
void OneSignalPush::setInAppMessageLifecycleHandler(const ODLInvokedUrlCommand&) {
  const auto library = client();
  if (!library) return;
  library->setInAppMessageLifecycleHandler([](InAppMessageStage stage, Dictionary message) {
    // A stage that matches none of the first three is reported as the end of the dismissal, so a
    // stage added to the enum needs its own case here.
    const char* name = stage == InAppMessageStage::WillDisplay   ? kind::WillDisplay
                       : stage == InAppMessageStage::DidDisplay  ? kind::DidDisplay
                       : stage == InAppMessageStage::WillDismiss ? kind::WillDismiss
                                                                 : kind::DidDismiss;
    sendTo(name, ok(std::move(message)));
  });
}

// This and the next three only store an id; the library handler comes from
// setInAppMessageLifecycleHandler. The two steps may come in either order, because the id is
// looked up when the event arrives.
void OneSignalPush::setOnWillDisplayInAppMessageHandler(const ODLInvokedUrlCommand& command) {
  storeCallback(kind::WillDisplay, command.callbackId());
}
void OneSignalPush::setOnDidDisplayInAppMessageHandler(const ODLInvokedUrlCommand& command) {
  storeCallback(kind::DidDisplay, command.callbackId());
}
void OneSignalPush::setOnWillDismissInAppMessageHandler(const ODLInvokedUrlCommand& command) {
  storeCallback(kind::WillDismiss, command.callbackId());
}
void OneSignalPush::setOnDidDismissInAppMessageHandler(const ODLInvokedUrlCommand& command) {
  storeCallback(kind::DidDismiss, command.callbackId());
}

void OneSignalPush::addTriggers(const ODLInvokedUrlCommand& command) {
  const auto triggers = command.dictionaryArgument(0);
  if (!triggers) return log("OneSignalPush addTriggers: a dictionary expected; ignored");
  // The whole dictionary goes to the library in one call. The page gets no answer.
  if (const auto library = client()) library->addTriggers(*triggers);
}

void OneSignalPush::removeTriggersForKeys(const ODLInvokedUrlCommand& command) {
  const auto keys = command.arrayArgument(0);
  if (!keys) return log("OneSignalPush removeTriggersForKeys: an array of keys expected; ignored");
  // Keys that are not strings are skipped, so [1, "a"] removes "a" only.
  if (const auto library = client()) library->removeTriggersForKeys(stringsOf(*keys));
}

void OneSignalPush::getTriggerValueForKey(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  const auto key = command.stringArgument(0);
  // A missing key is no error: it is answered like a trigger without a value, with {"value":
  // null}.
  const auto value = key ? library->getTriggerValueForKey(*key) : std::nullopt;
  reply.send(ok(Dictionary{{"value", value.value_or(Value())}}));
}

void OneSignalPush::pauseInAppMessages(const ODLInvokedUrlCommand& command) {
  const auto paused = command.boolArgument(0);
  if (!paused) return log("OneSignalPush pauseInAppMessages: a boolean expected; ignored");
  // One action serves both directions: true pauses and false resumes.
  if (const auto library = client()) library->pauseInAppMessages(*paused);
}

void OneSignalPush::sendOutcome(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  const auto name = command.stringArgument(0);
  if (!library) return reply.send(errorText(kUnavailable));
  if (!name) return reply.send(errorText("sendOutcome needs an outcome name"));
  // The library call takes a success callback only. The errors that the page can get are therefore
  // the two above, and an outcome that the library does not confirm stays unanswered.
  library->sendOutcome(*name, [reply](Dictionary event) { reply.send(ok(event)); });
}

void OneSignalPush::sendUniqueOutcome(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  const auto name = command.stringArgument(0);
  if (!library) return reply.send(errorText(kUnavailable));
  if (!name) return reply.send(errorText("sendUniqueOutcome needs an outcome name"));
  // Answered like sendOutcome, on success alone.
  library->sendUniqueOutcome(*name, [reply](Dictionary event) { reply.send(ok(event)); });
}

void OneSignalPush::sendOutcomeWithValue(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  const auto name = command.stringArgument(0);
  const auto value = command.numberArgument(1);
  if (!library) return reply.send(errorText(kUnavailable));
  // One message covers both arguments. A number sent as text is refused if numberArgument gives
  // nothing for it; no conversion is tried here.
  if (!name || !value)
    return reply.send(errorText("sendOutcomeWithValue needs an outcome name and a number"));
  library->sendOutcomeWithValue(*name, *value,
                                [reply](Dictionary event) { reply.send(ok(event)); });
}

void OneSignalPush::promptLocation(const ODLInvokedUrlCommand&) {
  // The page is not told what comes of the prompt.
  if (const auto library = client()) library->promptLocation();
}

void OneSignalPush::setLocationShared(const ODLInvokedUrlCommand& command) {
  const auto shared = command.boolArgument(0);
  if (!shared) return log("OneSignalPush setLocationShared: a boolean expected; ignored");
  // The setting can be read back with isLocationShared.
  if (const auto library = client()) library->setLocationShared(*shared);
}

void OneSignalPush::isLocationShared(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  // Answered at once and wrapped under "value", the form that requiresUserPrivacyConsent uses as
  // well.
  reply.send(ok(Dictionary{{"value", library->isLocationShared()}}));
}

void OneSignalPush::enterLiveActivity(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::EnterLiveActivity, command.callbackId());
  const auto activityId = command.stringArgument(0);
  const auto token = command.stringArgument(1);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  // The id and the token are both required, and the error does not say which of them was missing.
  if (!activityId || !token)
    return reply.send(errorText("enterLiveActivity needs an activity id and a token"));
  library->enterLiveActivity(*activityId, *token, resultTo(reply), failureTo(reply));
}

void OneSignalPush::exitLiveActivity(const ODLInvokedUrlCommand& command) {
  const Reply reply = replyTo(*this, command);
  storeCallback(kind::ExitLiveActivity, command.callbackId());
  const auto activityId = command.stringArgument(0);
  const auto library = client();
  if (!library) return reply.send(errorText(kUnavailable));
  if (!activityId) return reply.send(errorText("exitLiveActivity needs an activity id"));
  // Leaving takes the activity id alone. As with entering, the library's dictionary is the answer
  // in both success and failure.
  library->exitLiveActivity(*activityId, resultTo(reply), failureTo(reply));
}

}  // namespace odl
