/*
 * Receives push payloads as JSON text, turns them into desktop notifications, and hands clicks on
 * them back to the page. A payload is parsed into one flat form, offered to the foreground handler
 * when the application is in front, then checked against the user's settings, remembered and
 * presented; a click looks it up again and delivers it, or queues it until an opened handler
 * exists. Permission, tags, switches and remembered notifications share one dictionary in user
 * defaults, which is read afresh for each use. Calls about email, SMS, external ids and outcomes
 * go to the service object, and observers of email and SMS are told once it answers.
 */
#include "platform/accounts/DesktopPushClient.h"

#include <random>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"

namespace odl {
namespace {

// All persistent state of this client sits in one dictionary under this key, so each update
// rewrites the whole dictionary.
constexpr const char* kSettingsKey = "ODLPushSettings";
// Starts with a space because unavailable() puts the operation's name directly in front of it.
constexpr const char* kNotOnDesktop =
    " is not available on the desktop: live activities live on a phone's lock screen";

// Gives a payload without an id one of its own, since clicks are matched by id. The result is
// "ondrel-" plus 16 random hex digits, 23 characters and 64 random bits, so no record of used ids
// is needed.
std::string newNotificationId() {
  std::random_device random;
  std::uniform_int_distribution<unsigned> digit(0, 15);
  std::string id = "ondrel-";
  for (int i = 0; i < 16; ++i) id += "0123456789abcdef"[digit(random)];
  return id;
}

// The flat form's keys whose values must be text. "additionalData" is left out because
// parsePushPayload requires an object there.
bool isTextKey(const std::string& key) {
  return key == "notificationId" || key == "title" || key == "subtitle" || key == "body" ||
         key == "launchURL";
}

// A missing key reads as empty text, so callers can log or present an optional field without
// checking for it.
std::string textOf(const Dictionary& dictionary, const char* key) {
  const Value* value = dictionary.find(key);
  return value ? value->asString() : std::string();
}

// The name is captured by value because the service may answer after the caller's string is gone.
PushServiceClient::Failure outcomeNotSent(const std::string& name) {
  return [name](Dictionary details) {
    log("push: outcome " + javaScriptStringLiteral(name) +
        " not sent: " + textOf(details, "error"));
  };
}

// The push service's own form, as its dashboard and phone simulators show it:
// {"aps": {"alert": {"title", "subtitle", "body"} or a text, ...}, "custom": {"i": id,
// "a": additional data, "u": launch URL}}, turned into the flat form. Keys the desktop has
// no use for (badge, sound, keys of the application's own) are left out; a key it uses with
// a value of the wrong kind is refused with why.
Expected<Dictionary> flatFromServiceForm(const Dictionary& payload) {
  // As an example, {"aps": {"alert": "Hi"}, "custom": {"i": "7"}} becomes {"body": "Hi",
  // "notificationId": "7"}.
  Dictionary flat;
  // The caller must have made sure that "aps" is present: the pointer is used without a null
  // check.
  const Value* aps = payload.find("aps");
  if (!aps->isDictionary()) return fail("\"aps\" must be an object");
  if (const Value* alert = aps->asDictionary().find("alert")) {
    // A plain text alert has no title, so it becomes the body.
    if (alert->isString()) {
      flat.set("body", *alert);
    } else if (alert->isDictionary()) {
      for (const char* key : {"title", "subtitle", "body"}) {
        const Value* value = alert->asDictionary().find(key);
        // Each part of the alert is optional here; parsePushPayload later insists on a title or a
        // body.
        if (!value) continue;
        if (!value->isString()) return fail("\"aps.alert." + std::string(key) + "\" must be text");
        flat.set(key, *value);
      }
    } else {
      return fail("\"aps.alert\" must be text or an object");
    }
  }
  // "custom" may be missing altogether, in which case the id is generated later and there is no
  // launch URL.
  if (const Value* custom = payload.find("custom")) {
    if (!custom->isDictionary()) return fail("\"custom\" must be an object");
    const Dictionary& fields = custom->asDictionary();
    // Pairs the service's short key with the flat form's name; errors quote the short key, which
    // is what the sender wrote.
    for (const auto& [key, name] :
         {std::pair{"i", "notificationId"}, std::pair{"u", "launchURL"}}) {
      const Value* value = fields.find(key);
      if (!value) continue;
      if (!value->isString()) return fail("\"custom." + std::string(key) + "\" must be text");
      flat.set(name, *value);
    }
    if (const Value* data = fields.find("a")) {
      if (!data->isDictionary()) return fail("\"custom.a\" must be an object");
      flat.set("additionalData", *data);
    }
  }
  return flat;
}

}  // namespace

// Accepts the flat form or the service's own form and returns a flat dictionary that holds only
// known keys of the right kind, with an id and at least a title or a body. Any other input comes
// back as an error with the reason, and nothing is stored.
Expected<Dictionary> parsePushPayload(const std::string& text) {
  // Checked before parsing, so an oversized text costs no parsing. A payload of exactly the limit
  // is accepted.
  if (text.size() > kMaxPushPayloadBytes)
    return fail("the payload is larger than " + std::to_string(kMaxPushPayloadBytes) + " bytes");
  const auto parsed = parseJson(text);
  if (!parsed) return fail("the payload is not JSON: " + parsed.error().message);
  if (!parsed->isDictionary()) return fail("the payload is not a JSON object");
  Dictionary payload = parsed->asDictionary();
  // "aps" alone decides which form this is. Once it is there, flat keys beside it, such as a
  // top-level "title", are dropped with the rest of the original dictionary.
  if (payload.contains("aps")) {
    auto flat = flatFromServiceForm(payload);
    if (!flat) return flat;
    payload = std::move(*flat);
  }
  // Runs for both forms. In the flat form an unknown key is an error, so a misspelt "titel" is
  // reported instead of silently giving a notification without a title.
  for (const auto& [key, value] : payload) {
    if (isTextKey(key)) {
      if (!value.isString()) return fail("\"" + key + "\" must be text");
    } else if (key == "additionalData") {
      if (!value.isDictionary()) return fail("\"additionalData\" must be an object");
    } else {
      return fail("unknown key \"" + key +
                  "\" (known: notificationId, title, subtitle, body, launchURL, additionalData)");
    }
  }
  // Tests for presence, not content: an empty title also satisfies it.
  if (!payload.contains("title") && !payload.contains("body"))
    return fail("the payload needs a \"title\" or a \"body\"");
  if (!payload.contains("notificationId")) payload.set("notificationId", newNotificationId());
  return payload;
}

DesktopPushClient::DesktopPushClient(std::shared_ptr<PushNotificationPresenter> presenter)
    : presenter_(std::move(presenter)) {}

// Returns a copy, so changes to it reach user defaults only through updateSettings. A missing
// entry or one that is not a dictionary counts as empty, which makes every setting fall back to
// its default.
Dictionary DesktopPushClient::settings() const {
  const auto stored = platform().userDefaults().objectForKey(kSettingsKey);
  return stored && stored->isDictionary() ? stored->asDictionary() : Dictionary{};
}

// Reads the whole dictionary, lets the callback change it, and writes it back. The callback must
// not call updateSettings or a setter built on it: the outer write would replace the inner one
// with the older copy.
void DesktopPushClient::updateSettings(const std::function<void(Dictionary&)>& change) {
  Dictionary current = settings();
  change(current);
  platform().userDefaults().setObject(kSettingsKey, std::move(current));
}

// A value of another kind counts as missing, so the fallback applies to it as well.
bool DesktopPushClient::settingFlag(const char* key, bool fallback) const {
  const Dictionary current = settings();
  const Value* value = current.find(key);
  return value && value->isBool() ? value->asBool() : fallback;
}

// Empty until the user has decided, afterwards "granted" or "denied" as decidePermission stores
// it. Callers must keep undecided apart from denied.
std::optional<std::string> DesktopPushClient::permission() const {
  return settings().stringAt("permission");
}

// Entry point for a payload. It ends in show(), directly or after the foreground handler's answer,
// or in a log line when the payload is invalid or the page suppresses it.
void DesktopPushClient::receive(const std::string& payloadText) {
  const auto payload = parsePushPayload(payloadText);
  if (!payload) return log("push: the notification was dropped: " + payload.error().message);
  Dictionary notification = *payload;
  // Added after parsing, because parsePushPayload would refuse "rawPayload" as an unknown key.
  notification.set("rawPayload", payloadText);
  const std::string id = textOf(notification, "notificationId");
  log("push: notification " + javaScriptStringLiteral(id) + " received");
  // Every state other than Background counts as foreground, so the page is also asked while the
  // application is in a transitional state.
  const bool foreground =
      platform().application().applicationState() != ApplicationState::Background;
  if (foreground && foreground_) {
    // The handler may keep the answer callback for as long as it likes. A weak pointer keeps that
    // from extending the client's life; if the client is gone by then, the answer is ignored. This
    // needs the client to be owned by a shared_ptr.
    const std::weak_ptr<DesktopPushClient> weak = weak_from_this();
    foreground_(PushNotification{id, toJson(Value(notification)).value_or("{}")},
                [weak, notification](std::optional<PushNotification> shown) {
                  const auto self = weak.lock();
                  if (!self) return;
                  // Only the presence of an answer counts. What is shown is the notification
                  // captured here, not the one passed back.
                  if (shown) {
                    self->show(notification);
                  } else {
                    log("push: notification " +
                        javaScriptStringLiteral(textOf(notification, "notificationId")) +
                        " not shown (the page suppressed it)");
                  }
                });
    return;
  }
  show(notification);
}

// Checks the switches at the moment of showing, so a change made while the page was still deciding
// is respected.
void DesktopPushClient::show(const Dictionary& notification) {
  const std::string id = textOf(notification, "notificationId");
  // Only an explicit "denied" blocks. While permission is undecided the comparison with the empty
  // optional is false and the notification is shown.
  if (settingFlag("pushDisabled", false) || permission() == "denied") {
    log("push: notification " + javaScriptStringLiteral(id) +
        " not shown (notifications are off for this application)");
    return;
  }
  // Must come before presenting: a click is matched against the remembered list, and one that
  // finds no entry is ignored.
  remember(notification);
  if (presenter_) presenter_->show(id, textOf(notification, "title"), textOf(notification, "body"));
  log("push: notification " + javaScriptStringLiteral(id) + " shown");
}

// Takes the clicked notification out of the remembered list and delivers it. Because the entry is
// removed, a second click with the same id is logged as unknown and not delivered again, unless
// another entry carries that id.
void DesktopPushClient::notificationClicked(const std::string& notificationId) {
  std::optional<Dictionary> notification;
  updateSettings([&](Dictionary& s) {
    Value* shown = s.find("shown");
    if (!shown || !shown->isArray()) return;
    Array& list = shown->mutableArray();
    // Searches from the oldest entry, so with a repeated id the earliest one is taken. The entry
    // is copied before erase destroys it, and the loop ends there because erase invalidates the
    // iterator.
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->isDictionary() && textOf(it->asDictionary(), "notificationId") == notificationId) {
        notification = it->asDictionary();
        list.erase(it);
        return;
      }
    }
  });
  if (!notification) {
    return log("push: a click on an unknown notification " +
               javaScriptStringLiteral(notificationId) + " was ignored");
  }
  // Delivered after updateSettings has written, so settings the opened handler changes are not
  // overwritten by the pending copy.
  deliverOpened(*notification);
}

// Shown notifications are kept in user defaults (the newest kMaxRememberedNotifications),
// so that a click after the application has ended, which starts it again, still finds
// what was clicked.
void DesktopPushClient::remember(const Dictionary& notification) {
  updateSettings([&](Dictionary& s) {
    // Replaces a missing list, or a value that is not an array, so that the lookup below is sure
    // to find an array.
    if (!s.find("shown") || !s.find("shown")->isArray()) s.set("shown", Array{});
    Array& list = s.find("shown")->mutableArray();
    list.push_back(notification);
    // New entries go to the end, so the surplus at the front is the oldest. With one entry over
    // the limit, exactly the first is erased.
    if (list.size() > kMaxRememberedNotifications)
      list.erase(list.begin(), list.end() - kMaxRememberedNotifications);
  });
}

// Wraps the notification with the action that opened it, always type 0 with a null action id here,
// and passes it on as JSON text.
void DesktopPushClient::deliverOpened(const Dictionary& notification) {
  const Dictionary opened{{"notification", notification},
                          {"action", Dictionary{{"type", 0}, {"actionID", Value()}}}};
  PushOpenedResult result{toJson(Value(opened)).value_or("{}")};
  // A click can start the application before the page has set its handler; the result then waits
  // for setNotificationOpenedHandler.
  if (!opened_) return waitingOpened_.push_back(std::move(result));
  opened_(std::move(result));
}

void DesktopPushClient::setWrapperType(const std::string&) {}

// No id means no change: an id set earlier stays in force. A given one is stored in the settings
// and passed to the service at once.
void DesktopPushClient::setAppId(const std::optional<std::string>& appId) {
  if (!appId) return;
  updateSettings([&](Dictionary& s) { s.set("appId", *appId); });
  service_->setAppId(*appId);
}

void DesktopPushClient::configureService(const std::string& baseURL,
                                         const std::optional<std::string>& appId) {
  service_->setBaseURL(baseURL);
  // An id the service already has wins over the configured one, so configuring after setAppId does
  // not undo it.
  if (!service_->appId()) service_->setAppId(appId);
}

// The service's record id decides whether there is a subscription. An address without an id is
// still reported, but with isSubscribed false.
Dictionary DesktopPushClient::emailSubscription() const {
  const Dictionary state = service_->state();
  const Value* id = state.find("emailId");
  const Value* address = state.find("email");
  return Dictionary{{"isSubscribed", id != nullptr},
                    {"emailUserId", id ? *id : Value()},
                    {"emailAddress", address ? *address : Value()}};
}

// Works like emailSubscription, on the service's SMS entries.
Dictionary DesktopPushClient::smsSubscription() const {
  const Dictionary state = service_->state();
  const Value* id = state.find("smsId");
  const Value* number = state.find("smsNumber");
  return Dictionary{{"isSubscribed", id != nullptr},
                    {"smsUserId", id ? *id : Value()},
                    {"smsNumber", number ? *number : Value()}};
}

void DesktopPushClient::initWithLaunchOptions(const std::optional<Dictionary>&) {}

void DesktopPushClient::onesignalLog(int level, const std::string& message) {
  (void)level;
  log(message);
}

void DesktopPushClient::setLogLevel(int logLevel, int) {
  logLevel_ = logLevel;
}

void DesktopPushClient::setNotificationWillShowInForegroundHandler(ForegroundHandler handler) {
  foreground_ = std::move(handler);
}

// Delivers queued results in the order of the clicks. An empty handler leaves the queue untouched
// for a later one.
void DesktopPushClient::setNotificationOpenedHandler(OpenedHandler handler) {
  opened_ = std::move(handler);
  while (opened_ && !waitingOpened_.empty()) {
    auto next = std::move(waitingOpened_.front());
    // Each result leaves the queue before the handler runs, so it is handed out once.
    waitingOpened_.pop_front();
    opened_(std::move(next));
  }
}

// Combines the local settings with the service's record. isSubscribed is fixed at false and
// pushToken at null.
Dictionary DesktopPushClient::deviceState() {
  const auto granted = permission();
  const bool pushDisabled = settingFlag("pushDisabled", false);
  const Dictionary email = emailSubscription();
  const Dictionary sms = smsSubscription();
  const auto deviceId = service_->deviceId();
  // The status is 0 while undecided, 2 for "granted" and 1 for any other stored value. The email
  // and SMS lookups below are dereferenced unchecked because both subscription methods set these
  // keys in every case.
  return Dictionary{{"hasNotificationPermission", granted == "granted"},
                    {"isPushDisabled", pushDisabled},
                    {"isSubscribed", false},
                    {"notificationPermissionStatus", !granted                ? 0
                                                     : *granted == "granted" ? 2
                                                                             : 1},
                    {"userId", deviceId ? Value(*deviceId) : Value()},
                    {"pushToken", Value()},
                    {"emailUserId", *email.find("emailUserId")},
                    {"emailAddress", *email.find("emailAddress")},
                    {"smsUserId", *sms.find("smsUserId")},
                    {"smsNumber", *sms.find("smsNumber")},
                    {"isEmailSubscribed", *email.find("isSubscribed")},
                    {"isSMSSubscribed", *sms.find("isSubscribed")}};
}

// The language is stored locally first and stays stored even if the service reports a failure.
void DesktopPushClient::setLanguage(const std::string& language, Success success, Failure failure) {
  updateSettings([&](Dictionary& s) { s.set("language", language); });
  service_->updateDevice(
      Dictionary{{"language", language}}, [success](Dictionary) { success(); }, std::move(failure));
}

// Observers are called in the order they were added, at the next decision; registering does not
// report the current state. Adding one twice gets it called twice.
void DesktopPushClient::addPermissionObserver(StateChangeObserver observer) {
  permissionObservers_.push_back(std::move(observer));
}
void DesktopPushClient::addSubscriptionObserver(StateChangeObserver observer) {
  subscriptionObservers_.push_back(std::move(observer));
}
void DesktopPushClient::addEmailSubscriptionObserver(SubscriptionChangeObserver observer) {
  emailObservers_.push_back(std::move(observer));
}
void DesktopPushClient::addSMSSubscriptionObserver(SubscriptionChangeObserver observer) {
  smsObservers_.push_back(std::move(observer));
}

// With the application id the service's record is the answer (and refreshes the copy kept
// here); before it, the tags kept here, which are all there are.
void DesktopPushClient::getTags(ResultSuccess success, Failure failure) {
  if (!service_->appId()) {
    const Dictionary current = settings();
    // Tags never set, or a stored value that is not a dictionary, are answered as an empty
    // dictionary, not as a failure.
    const Value* tags = current.find("tags");
    return success(tags && tags->isDictionary() ? tags->asDictionary() : Dictionary{});
  }
  const std::weak_ptr<DesktopPushClient> weak = weak_from_this();
  service_->fetchTags(
      [weak, success](Dictionary tags) {
        // The service's answer replaces the local tags instead of being merged, so tags deleted
        // elsewhere vanish here too. The copy is made before the move below empties the
        // dictionary, and the caller is answered even if the client is gone.
        if (const auto self = weak.lock())
          self->updateSettings([&](Dictionary& s) { s.set("tags", tags); });
        success(std::move(tags));
      },
      std::move(failure));
}

void DesktopPushClient::sendTagsToService(const Dictionary& tags) {
  // Without an application id the tags stay local only.
  if (!service_->appId()) return;
  service_->updateDevice(
      Dictionary{{"tags", tags}}, [](Dictionary) {},
      [](Dictionary details) { log("push: the tags were not sent: " + textOf(details, "error")); });
}

// Merges into the stored tags: {"a": "1", "b": "2"} with {"b": "3"} sent gives {"a": "1", "b":
// "3"}. Only the changed tags go to the service.
void DesktopPushClient::sendTags(const Dictionary& tags) {
  updateSettings([&](Dictionary& s) {
    if (!s.find("tags")) s.set("tags", Dictionary{});
    Dictionary& stored = s.find("tags")->mutableDictionary();
    for (const auto& [key, value] : tags) stored.set(key, value);
  });
  sendTagsToService(tags);
}

void DesktopPushClient::deleteTags(const std::vector<std::string>& keys) {
  updateSettings([&](Dictionary& s) {
    // With no tags stored there is nothing to erase locally, but the deletion below is still sent.
    if (Value* tags = s.find("tags")) {
      for (const auto& key : keys) tags->mutableDictionary().erase(key);
    }
  });
  // The service deletes a tag whose value is empty.
  Dictionary deleted;
  for (const auto& key : keys) deleted.set(key, "");
  sendTagsToService(deleted);
}

// Asks at most until a decision is stored: after that the stored answer is returned at once and no
// dialog appears. The flag argument has no effect.
void DesktopPushClient::promptForPushNotifications(bool, std::function<void(bool)> response) {
  if (const auto decided = permission()) return response(*decided == "granted");
  const auto dialogs = platform().service<Dialogs>();
  // With no way to ask, the answer is recorded as denied, so later calls return false without
  // trying again.
  if (!dialogs) {
    decidePermission(false);
    return response(false);
  }
  AlertRequest request;
  request.kind = answer_kind::Permission;
  // The name is the last component of the bundle's path, so /opt/Example.app would be shown as
  // "Example.app".
  request.title = "\u201C" + platform().mainBundle().bundlePath().filename().string() +
                  "\u201D Would Like to Send You Notifications";
  request.message = "Notifications may include alerts, sounds and icon badges.";
  // The order matters: the result handler recognises consent by the index of "Allow", which is 1.
  request.buttons = {{"Don\u2019t Allow", "denied", AlertButton::Style::Cancel},
                     {"Allow", "granted", AlertButton::Style::Default}};
  const std::weak_ptr<DesktopPushClient> weak = weak_from_this();
  dialogs->presentAlert(request, [weak, response](const AlertResult& result) {
    // Every other index counts as a refusal.
    const bool granted = result.buttonIndex == 1;
    // Stored before the response runs, so code called from it already sees the decision. If the
    // client is gone, nothing is stored but the caller still gets its answer.
    if (const auto self = weak.lock()) self->decidePermission(granted);
    response(granted);
  });
}

void DesktopPushClient::decidePermission(bool granted) {
  // Read before the update, which overwrites it; observers need the earlier state.
  const auto before = permission();
  updateSettings([&](Dictionary& s) { s.set("permission", granted ? "granted" : "denied"); });
  // Uses the same numbers as deviceState, so the two must change together. A first "Allow" is
  // reported as going from hasPrompted false, status 0 to hasPrompted true, status 2.
  const auto status = [](const std::optional<std::string>& p) {
    return Dictionary{{"hasPrompted", p.has_value()},
                      {"status", !p                ? 0
                                 : *p == "granted" ? 2
                                                   : 1},
                      {"provisional", false}};
  };
  const Dictionary change{{"from", status(before)}, {"to", status(granted ? "granted" : "denied")}};
  for (const auto& observer : permissionObservers_) observer(change);
}

void DesktopPushClient::registerForProvisionalAuthorization(std::function<void(bool)> done) {
  // Notifications on a desktop are either allowed or not: there is no quiet trial.
  done(permission() == "granted");
}

// Kept apart from the permission, so switching push off and on again does not lose the user's
// decision. show() reads it for each notification, and the service is not told.
void DesktopPushClient::disablePush(bool disable) {
  updateSettings([&](Dictionary& s) { s.set("pushDisabled", disable); });
}

void DesktopPushClient::unavailable(const char* operation, const Failure& failure) {
  // The failure callback may be empty, and calling an empty std::function throws.
  if (failure) failure(Dictionary{{"error", std::string(operation) + kNotOnDesktop}});
}

// The plugin answers a failure with the details' "returned" entry (the service's answer),
// or with "HTTP no response error" when the service did not answer.
void DesktopPushClient::postNotification(const Dictionary& notification, ResultSuccess success,
                                         Failure failure) {
  service_->postNotification(notification, std::move(success), std::move(failure));
}

// Consent is outstanding only when it is required and not yet given. Both flags default to false,
// so by default nothing is outstanding, and consentGranted(false) makes it outstanding again where
// it is required.
bool DesktopPushClient::requiresUserPrivacyConsent() {
  return settingFlag("requiresConsent", false) && !settingFlag("consentGiven", false);
}
void DesktopPushClient::setRequiresUserPrivacyConsent(bool required) {
  updateSettings([&](Dictionary& s) { s.set("requiresConsent", required); });
}
void DesktopPushClient::consentGranted(bool granted) {
  updateSettings([&](Dictionary& s) { s.set("consentGiven", granted); });
}

// Wraps a success callback so that the record's observers hear of the change first. It must be
// called before the service request starts, because it takes the "before" state at once and reads
// the "after" state when the answer arrives. A failed request bypasses it, so observers hear
// nothing.
DesktopPushClient::ResultSuccess DesktopPushClient::notifyingObservers(Record record,
                                                                       ResultSuccess success) {
  const auto current = [record](const DesktopPushClient& client) {
    return record == Record::Email ? client.emailSubscription() : client.smsSubscription();
  };
  // The earlier state is captured by value. The weak pointer lets a late answer still reach the
  // caller after the client is gone, just without observers.
  return [weak = weak_from_this(), record, current, before = current(*this),
          success = std::move(success)](Dictionary result) {
    if (const auto self = weak.lock()) {
      const Dictionary now = current(*self);
      const auto& observers = record == Record::Email ? self->emailObservers_ : self->smsObservers_;
      for (const auto& observer : observers) observer(before, now);
    }
    success(std::move(result));
  };
}

void DesktopPushClient::setEmail(const std::string& email,
                                 const std::optional<std::string>& authHash, Success success,
                                 Failure failure) {
  // The inner lambda drops the service's answer, because this success callback takes no arguments.
  service_->setEmail(
      email, authHash,
      notifyingObservers(Record::Email, [success = std::move(success)](Dictionary) { success(); }),
      std::move(failure));
}
void DesktopPushClient::logoutEmail(Success success, Failure failure) {
  service_->logoutEmail(
      notifyingObservers(Record::Email, [success = std::move(success)](Dictionary) { success(); }),
      std::move(failure));
}
void DesktopPushClient::setSMSNumber(const std::string& number,
                                     const std::optional<std::string>& authHash,
                                     ResultSuccess success, Failure failure) {
  // The success callback here takes the service's answer, so it is wrapped without an adapter.
  service_->setSMSNumber(number, authHash, notifyingObservers(Record::SMS, std::move(success)),
                         std::move(failure));
}
void DesktopPushClient::logoutSMSNumber(ResultSuccess success, Failure failure) {
  service_->logoutSMSNumber(notifyingObservers(Record::SMS, std::move(success)),
                            std::move(failure));
}
void DesktopPushClient::setExternalUserId(const std::string& externalId,
                                          const std::optional<std::string>& authHash,
                                          ResultSuccess success, Failure failure) {
  // No observers are involved, so the callbacks go to the service unchanged.
  service_->setExternalUserId(externalId, authHash, std::move(success), std::move(failure));
}
void DesktopPushClient::removeExternalUserId(ResultSuccess success, Failure failure) {
  service_->setExternalUserId("", std::nullopt, std::move(success), std::move(failure));
}

void DesktopPushClient::setLaunchURLsInApp(bool) {}
void DesktopPushClient::setProvidesNotificationSettingsView(bool) {}
// In-app messages come from the service; none arrive on the desktop.
void DesktopPushClient::setInAppMessageClickHandler(InAppClickHandler) {}
void DesktopPushClient::setInAppMessageLifecycleHandler(InAppLifecycleHandler) {}

// Triggers are merged by key and live in memory only, so unlike tags they do not survive a
// restart.
void DesktopPushClient::addTriggers(const Dictionary& triggers) {
  for (const auto& [key, value] : triggers) triggers_.set(key, value);
}
void DesktopPushClient::removeTriggersForKeys(const std::vector<std::string>& keys) {
  for (const auto& key : keys) triggers_.erase(key);
}
std::optional<Value> DesktopPushClient::getTriggerValueForKey(const std::string& key) {
  const Value* value = triggers_.find(key);
  // Returns a copy. An empty optional means the key was never set or was removed, which differs
  // from a trigger whose stored value is null.
  return value ? std::optional(*value) : std::nullopt;
}
void DesktopPushClient::pauseInAppMessages(bool) {}

// The outcome completions only report success: a failure is logged and never answered.
void DesktopPushClient::sendOutcome(const std::string& name, ResultSuccess success) {
  // The three outcome methods share one service call: this one passes no value and no uniqueness,
  // the next sets the unique flag, and the last passes a number.
  service_->sendOutcome(name, std::nullopt, false, std::move(success), outcomeNotSent(name));
}
void DesktopPushClient::sendUniqueOutcome(const std::string& name, ResultSuccess success) {
  service_->sendOutcome(name, std::nullopt, true, std::move(success), outcomeNotSent(name));
}
void DesktopPushClient::sendOutcomeWithValue(const std::string& name, double value,
                                             ResultSuccess success) {
  service_->sendOutcome(name, value, false, std::move(success), outcomeNotSent(name));
}

void DesktopPushClient::promptLocation() {
  log("push: location sharing is not available on the desktop");
}
void DesktopPushClient::setLocationShared(bool shared) {
  // Only records the choice for isLocationShared; no location is read or sent here.
  updateSettings([&](Dictionary& s) { s.set("locationShared", shared); });
}
bool DesktopPushClient::isLocationShared() {
  return settingFlag("locationShared", false);
}

void DesktopPushClient::enterLiveActivity(const std::string&, const std::string&, ResultSuccess,
                                          Failure failure) {
  // Fails immediately, and the success callback is never called.
  unavailable("enterLiveActivity", failure);
}
void DesktopPushClient::exitLiveActivity(const std::string&, ResultSuccess, Failure failure) {
  unavailable("exitLiveActivity", failure);
}

}  // namespace odl
