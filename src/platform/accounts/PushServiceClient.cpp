/*
 * Keeps one device record on a push service and sends requests about it, remembering the ids it
 * gets back in user defaults. Device, tag, e-mail and SMS operations first obtain the device id
 * through withDevice, which makes the record when none is stored, while outcomes and notifications
 * go straight to send. Send queues each request, startNextSend lets one out at a time, and answer
 * turns its result into a reply or a failure. An application id must be set before anything is
 * sent. Callbacks hold the client weakly, so the object has to be owned by a shared_ptr for them
 * to reach it.
 */
#include "platform/accounts/PushServiceClient.h"

#include <ctime>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "platform/UserDefaults.h"
#include "platform/http/HTTPClient.h"

namespace odl {
namespace {

constexpr const char* kStateKey = "ODLPushService";
constexpr double kRequestTimeoutSeconds = 30;

// Gives failures their common shape; answer adds the HTTP status and the returned content when the
// service did respond.
Dictionary failureDetails(std::string sentence) {
  return Dictionary{{"error", std::move(sentence)}};
}

// The local time zone's offset from UTC in seconds, as the device record keeps it.
long timezoneOffsetSeconds() {
  // The offset is taken for the current moment, so daylight saving time counts. A zone two hours
  // ahead of UTC gives 7200, one five hours behind gives -18000.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

}  // namespace

// Ids come from the network and are joined into request paths, so they are checked before being
// stored. A length of 128 passes and 129 does not; "ab-1" passes, while "ab/1" fails at the slash.
bool isPushServiceRecordId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

PushServiceClient::PushServiceClient(std::string baseURL) {
  setBaseURL(std::move(baseURL));
}

// Request paths begin with a slash, so trailing ones are removed here: "host/v1//" becomes
// "host/v1", and "/players" then joins with a single slash.
void PushServiceClient::setBaseURL(std::string baseURL) {
  while (!baseURL.empty() && baseURL.back() == '/') baseURL.pop_back();
  baseURL_ = std::move(baseURL);
}

// Returns a copy, so changing it stores nothing. A missing entry, or one that is not a dictionary,
// reads as an empty state.
Dictionary PushServiceClient::state() const {
  const auto stored = platform().userDefaults().objectForKey(kStateKey);
  return stored && stored->isDictionary() ? stored->asDictionary() : Dictionary{};
}

// Reads the whole dictionary, lets the change edit it and writes it all back, so fields the change
// leaves alone survive.
void PushServiceClient::updateState(const std::function<void(Dictionary&)>& change) {
  Dictionary current = state();
  change(current);
  platform().userDefaults().setObject(kStateKey, std::move(current));
}

std::optional<std::string> PushServiceClient::stateText(const char* key) const {
  return state().stringAt(key);
}

void PushServiceClient::setAppId(std::optional<std::string> appId) {
  // A null or empty id is ignored rather than clearing the stored one. Repeating the current id
  // must also stop here, because the reset below would otherwise drop the device, e-mail and SMS
  // ids.
  if (!appId || appId->empty() || appId == this->appId()) return;
  // A device record belongs to one application: another id starts over.
  updateState([&](Dictionary& s) {
    s = Dictionary{};
    s.set("appId", *appId);
  });
}

std::optional<std::string> PushServiceClient::appId() const {
  return stateText("appId");
}

std::optional<std::string> PushServiceClient::deviceId() const {
  return stateText("deviceId");
}

// An app_id already in the body wins over the stored one.
Dictionary PushServiceClient::withAppId(Dictionary body) const {
  if (!body.contains("app_id")) body.set("app_id", appId().value_or(""));
  return body;
}

void PushServiceClient::send(const std::string& method, const std::string& path,
                             std::optional<Dictionary> body, Reply reply, Failure failure) {
  // The stored id is required even when the body names its own app_id. This failure runs before
  // send returns, so callers must have their own state ready beforehand.
  if (!appId()) {
    log("push: nothing was sent to the push service: the application id is not known yet");
    return failure(
        failureDetails("the push service needs the application id: call init with it first"));
  }
  if (!http_) http_ = http::HTTPClient::create();
  http::Request request;
  request.method = method;
  // The address is fixed when the request is queued; a later setBaseURL affects only requests made
  // after it.
  request.url = baseURL_ + path;
  request.timeoutSeconds = kRequestTimeoutSeconds;
  request.headers.set("Accept", "application/json");
  if (body) {
    request.headers.set("Content-Type", "application/json; charset=utf-8");
    request.body = http::RequestBody::fromString(toJson(Value(*body)).value_or("{}"));
  }
  http::TaskOptions options;
  options.handleCookies = false;
  options.redirects = http::RedirectPolicy::FollowSecureOnly;
  // The query is cut off for the log: "/players/x?app_id=y" is named as "/players/x". Without a
  // question mark, find returns npos and substr keeps the whole path.
  const std::string what = method + " " + path.substr(0, path.find('?'));
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  // std::function needs a copyable callable, and its lambda is const. Holding the request through
  // a shared_ptr satisfies both and still lets the request be moved out when it starts.
  auto queued = std::make_shared<http::Request>(std::move(request));
  queuedSends_.push_back(
      [weak, queued, options, what, reply = std::move(reply), failure = std::move(failure)] {
        const auto self = weak.lock();
        if (!self) return;
        self->http_->start(std::move(*queued), options,
                           [weak, what, reply, failure](http::TaskResult result) {
                             const auto self = weak.lock();
                             if (!self) return;
                             // The slot is freed and the next queued request started before this
                             // answer is handled. Requests made inside reply or failure therefore
                             // line up behind those already waiting.
                             self->sending_ = false;
                             self->startNextSend();
                             self->answer(what, std::move(result), reply, failure);
                           });
      });
  startNextSend();
}

void PushServiceClient::startNextSend() {
  if (sending_ || queuedSends_.empty()) return;
  // Marked busy before start runs, so that a nested call cannot start a second request. The
  // closure is also taken off the queue first, which leaves the queue free to change meanwhile.
  sending_ = true;
  auto start = std::move(queuedSends_.front());
  queuedSends_.pop_front();
  start();
}

void PushServiceClient::answer(const std::string& what, http::TaskResult result, const Reply& reply,
                               const Failure& failure) const {
  // Without a response there is no status to report, so these details carry only the error
  // sentence.
  if (result.error || !result.response) {
    const std::string reason =
        result.error ? result.error->localizedDescription : std::string("no response");
    log("push: the push service could not be reached for " + what + ": " + reason);
    return failure(failureDetails("the push service could not be reached: " + reason));
  }
  const long status = result.response->statusCode;
  const std::string text(result.body.begin(), result.body.end());
  std::optional<Value> parsed;
  // A parse failure leaves this empty instead of ending the call, because an error status is
  // reported even when its body is not JSON.
  if (!text.empty()) parsed = parseJson(text).toOptional();
  if (status < 200 || status > 299) {
    log("push: the push service answered HTTP " + std::to_string(status) + " to " + what);
    Dictionary details = failureDetails("the push service answered HTTP " + std::to_string(status));
    details.set("status", static_cast<std::int64_t>(status));
    // The caller gets the parsed value if there is one, otherwise the raw text. A 400 with a plain
    // text body gives status 400 and that text.
    details.set("returned", parsed ? *parsed : Value(text));
    return failure(std::move(details));
  }
  // An empty 2xx body counts as success and yields an empty dictionary below, while a 200 carrying
  // "[]" fails because an array is not an object.
  if (!text.empty() && (!parsed || !parsed->isDictionary())) {
    log("push: the push service's answer to " + what + " is not a JSON object");
    return failure(failureDetails("the push service's answer is not a JSON object"));
  }
  reply(parsed ? parsed->asDictionary() : Dictionary{});
}

// With a stored id, ready runs at once, inside this call. Otherwise the caller joins the waiting
// list, and the creatingDevice_ flag makes several early callers share one creation request
// instead of making a record each.
void PushServiceClient::withDevice(std::function<void(const std::string& id)> ready,
                                   Failure failure) {
  if (const auto id = deviceId()) return ready(*id);
  waiting_.push_back({std::move(ready), std::move(failure)});
  if (!creatingDevice_) createDevice();
}

void PushServiceClient::createDevice() {
  // Set before send, because send can fail immediately when no application id is known. That
  // failure reaches finishDeviceCreation, which clears the flag; setting it afterwards would leave
  // it on and later waiters unserved.
  creatingDevice_ = true;
  const Dictionary body{{"device_type", kPushServiceDeviceType},
                        {"timezone", static_cast<std::int64_t>(timezoneOffsetSeconds())}};
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  send(
      "POST", "/players", withAppId(body),
      [weak](Dictionary answer) {
        const auto self = weak.lock();
        if (!self) return;
        const Value* id = answer.find("id");
        // An answer without a valid id is treated as a failure, so that the waiters are still
        // released and a later call can try again.
        if (id && id->isString() && isPushServiceRecordId(id->asString())) {
          return self->finishDeviceCreation(id->asString(), {});
        }
        log("push: the push service's answer to POST /players carries no usable id");
        self->finishDeviceCreation(std::nullopt,
                                   failureDetails("the push service made no usable device record"));
      },
      [weak](Dictionary details) {
        if (const auto self = weak.lock()) self->finishDeviceCreation(std::nullopt, details);
      });
}

// Ends a creation attempt for everyone waiting: a present id means success, and nullopt hands the
// same failure details to each waiter.
void PushServiceClient::finishDeviceCreation(const std::optional<std::string>& id,
                                             const Dictionary& failure) {
  creatingDevice_ = false;
  // Stored before the waiters run, so a withDevice call made by one of them finds the id directly.
  if (id) updateState([&](Dictionary& s) { s.set("deviceId", *id); });
  // The list is moved out before the loop because a callback may call withDevice again and append
  // to waiting_. Such a newcomer belongs to the next attempt, and growing the list being walked
  // would invalidate the iteration.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& waiter : waiting) {
    if (id) {
      waiter.ready(*id);
    } else {
      waiter.failure(failure);
    }
  }
}

void PushServiceClient::updateDevice(Dictionary fields, Success success, Failure failure) {
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  withDevice(
      [weak, fields = std::move(fields), success, failure](const std::string& id) {
        const auto self = weak.lock();
        if (!self) return;
        // The application id is added here, once the device id is known, and not when updateDevice
        // was called.
        self->send("PUT", "/players/" + id, self->withAppId(fields), success, failure);
      },
      failure);
}

void PushServiceClient::fetchTags(Success success, Failure failure) {
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  withDevice(
      [weak, success, failure](const std::string& id) {
        const auto self = weak.lock();
        if (!self) return;
        // A GET has no body to carry the application id, so it travels in the query,
        // percent-encoded to keep special characters from altering the URL.
        const std::string query =
            "?app_id=" + percentEncode(self->appId().value_or(""), URLCharacterSet::PathComponent);
        self->send(
            "GET", "/players/" + id + query, std::nullopt,
            [success](Dictionary device) {
              const Value* tags = device.find("tags");
              // A device without tags is a success with an empty dictionary, not a failure.
              success(tags && tags->isDictionary() ? tags->asDictionary() : Dictionary{});
            },
            failure);
      },
      failure);
}

void PushServiceClient::setEmail(const std::string& email,
                                 const std::optional<std::string>& authHash, Success success,
                                 Failure failure) {
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  withDevice(
      [weak, email, authHash, success, failure](const std::string& deviceId) {
        const auto self = weak.lock();
        if (!self) return;
        // Creates a separate record for the address, tied to this installation by
        // device_player_id.
        Dictionary body{{"device_type", 11}, {"identifier", email}, {"device_player_id", deviceId}};
        if (authHash) body.set("email_auth_hash", *authHash);
        self->send(
            "POST", "/players", self->withAppId(std::move(body)),
            [weak, email, success, failure](Dictionary answer) {
              const auto self = weak.lock();
              const Value* id = answer.find("id");
              if (!self) return;
              // Nothing is stored for an unusable id, so an earlier e-mail subscription stays in
              // the state.
              if (!id || !id->isString() || !isPushServiceRecordId(id->asString()))
                return failure(failureDetails("the push service made no usable e-mail record"));
              self->updateState([&](Dictionary& s) {
                s.set("emailId", id->asString());
                s.set("email", email);
              });
              success(Dictionary{{"emailUserId", id->asString()}, {"emailAddress", email}});
            },
            failure);
      },
      failure);
}

void PushServiceClient::logoutEmail(Success success, Failure failure) {
  const auto emailId = stateText("emailId");
  // Checked before withDevice, so logging out with no address set does not create a device record.
  if (!emailId) return failure(failureDetails("no e-mail address is set"));
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  withDevice(
      [weak, emailId = *emailId, success, failure](const std::string& deviceId) {
        const auto self = weak.lock();
        if (!self) return;
        self->send(
            "POST", "/players/" + deviceId + "/email_logout",
            self->withAppId(Dictionary{{"parent_player_id", emailId}}),
            [weak, success](Dictionary) {
              if (const auto self = weak.lock()) {
                // Forgotten only after the service has accepted the logout; on failure the id
                // remains and the call can be repeated.
                self->updateState([](Dictionary& s) {
                  s.erase("emailId");
                  s.erase("email");
                });
              }
              success(Dictionary{});
            },
            failure);
      },
      failure);
}

void PushServiceClient::setSMSNumber(const std::string& number,
                                     const std::optional<std::string>& authHash, Success success,
                                     Failure failure) {
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  withDevice(
      [weak, number, authHash, success, failure](const std::string& deviceId) {
        const auto self = weak.lock();
        if (!self) return;
        Dictionary body{
            {"device_type", 14}, {"identifier", number}, {"device_player_id", deviceId}};
        if (authHash) body.set("sms_auth_hash", *authHash);
        self->send(
            "POST", "/players", self->withAppId(std::move(body)),
            [weak, number, success, failure](Dictionary answer) {
              const auto self = weak.lock();
              const Value* id = answer.find("id");
              if (!self) return;
              if (!id || !id->isString() || !isPushServiceRecordId(id->asString()))
                return failure(failureDetails("the push service made no usable SMS record"));
              // The record id and the number are written in one update, so the state never holds
              // one from this answer without the other.
              self->updateState([&](Dictionary& s) {
                s.set("smsId", id->asString());
                s.set("smsNumber", number);
              });
              success(Dictionary{
                  {"success", true}, {"smsUserId", id->asString()}, {"smsNumber", number}});
            },
            failure);
      },
      failure);
}

// The service keeps an SMS record after the device lets go of it: logging out forgets the
// record here, so that later operations no longer name it.
void PushServiceClient::logoutSMSNumber(Success success, Failure failure) {
  // Read before the erase below, since the result still has to name the number that was removed.
  const auto number = stateText("smsNumber");
  if (!number) return failure(failureDetails("no SMS number is set"));
  updateState([](Dictionary& s) {
    s.erase("smsId");
    s.erase("smsNumber");
  });
  success(Dictionary{{"success", true}, {"smsNumber", *number}});
}

void PushServiceClient::setExternalUserId(const std::string& externalId,
                                          const std::optional<std::string>& authHash,
                                          Success success, Failure failure) {
  Dictionary fields{{"external_user_id", externalId}};
  if (authHash) fields.set("external_user_id_auth_hash", *authHash);
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  updateDevice(
      std::move(fields),
      [weak, externalId, success](Dictionary) {
        if (const auto self = weak.lock()) {
          // The local copy follows the service's acceptance. An empty id was sent as an empty
          // string, and here it removes the stored entry instead of keeping an empty one.
          self->updateState([&](Dictionary& s) {
            if (externalId.empty()) {
              s.erase("externalUserId");
            } else {
              s.set("externalUserId", externalId);
            }
          });
        }
        success(Dictionary{{"push", Dictionary{{"success", true}}}});
      },
      failure);
}

void PushServiceClient::sendOutcome(const std::string& name, std::optional<double> value,
                                    bool unique, Success success, Failure failure) {
  // With "buy" already in uniqueOutcomes, another unique "buy" succeeds at once with an empty
  // dictionary and no request. Outcomes not marked unique skip this lookup.
  if (unique) {
    const Dictionary current = state();
    const Value* sent = current.find("uniqueOutcomes");
    if (sent && sent->isArray()) {
      for (const auto& item : sent->asArray()) {
        if (item.isString() && item.asString() == name) return success(Dictionary{});
      }
    }
  }
  Dictionary body{{"id", name}, {"device_type", kPushServiceDeviceType}};
  if (value) body.set("weight", *value);
  const std::weak_ptr<PushServiceClient> weak = weak_from_this();
  send(
      "POST", "/outcomes/measure", withAppId(std::move(body)),
      [weak, name, value, unique, success](Dictionary) {
        const auto self = weak.lock();
        // The name is recorded only after a successful answer, so a unique outcome whose request
        // failed can be sent again.
        if (self && unique) {
          self->updateState([&](Dictionary& s) {
            // The array is created on first use, then looked up again so that the name is appended
            // to the stored value itself.
            if (!s.find("uniqueOutcomes")) s.set("uniqueOutcomes", Array{});
            s.find("uniqueOutcomes")->mutableArray().push_back(name);
          });
        }
        Dictionary event{{"name", name}};
        if (value) event.set("weight", *value);
        success(std::move(event));
      },
      failure);
}

// Needs no device record, so it works before one exists, but it shares the queue and waits for
// earlier requests.
void PushServiceClient::postNotification(Dictionary notification, Success success,
                                         Failure failure) {
  send("POST", "/notifications", withAppId(std::move(notification)), success, failure);
}

}  // namespace odl
