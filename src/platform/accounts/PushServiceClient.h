#pragma once
// The push service's account side over its public REST interface: the device record of this
// installation (created once, then updated), its tags and language, the external user id,
// e-mail and SMS subscriptions, outcomes and posting a notification. The device record's id
// and the subscriptions' ids live in the application's user defaults (key "ODLPushService"),
// so they survive restarts. Requests go through the HTTP client (main-thread completions);
// every failure reaches the caller's failure completion with a reason, and no log line
// carries a request body, an authentication hash or an answer's content.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"

namespace odl {

namespace http {
class HTTPClient;
struct TaskResult;
}  // namespace http

// The service's public REST interface.
inline constexpr const char* kDefaultPushServiceURL = "https://onesignal.com/api/v1";
// The device type the service records for this host: the web-push type, the service's
// nearest kind of device to a desktop application.
inline constexpr int kPushServiceDeviceType = 5;

class PushServiceClient : public std::enable_shared_from_this<PushServiceClient> {
 public:
  using Success = std::function<void(Dictionary result)>;
  // Details of a failure: always "error" (a sentence); "status" and "returned" (the
  // service's answer) when the service answered.
  using Failure = std::function<void(Dictionary details)>;

  explicit PushServiceClient(std::string baseURL = kDefaultPushServiceURL);

  void setBaseURL(std::string baseURL);
  const std::string& baseURL() const { return baseURL_; }
  // The application id; nothing forgets it. The service is reachable only with one.
  void setAppId(std::optional<std::string> appId);
  std::optional<std::string> appId() const;
  // The device record's id, once the service has made one.
  std::optional<std::string> deviceId() const;
  // What is kept about this installation: "appId", "deviceId", "emailId", "email", "smsId",
  // "smsNumber", "externalUserId", "uniqueOutcomes".
  Dictionary state() const;

  // Changes fields of the device record (made first when there is none yet).
  void updateDevice(Dictionary fields, Success success, Failure failure);
  // The device record's tags as the service keeps them.
  void fetchTags(Success success, Failure failure);
  void setEmail(const std::string& email, const std::optional<std::string>& authHash,
                Success success, Failure failure);
  void logoutEmail(Success success, Failure failure);
  void setSMSNumber(const std::string& number, const std::optional<std::string>& authHash,
                    Success success, Failure failure);
  void logoutSMSNumber(Success success, Failure failure);
  // An empty id removes the external user id.
  void setExternalUserId(const std::string& externalId, const std::optional<std::string>& authHash,
                         Success success, Failure failure);
  // A unique outcome is sent once per installation; later calls succeed without sending.
  void sendOutcome(const std::string& name, std::optional<double> value, bool unique,
                   Success success, Failure failure);
  // The page's notification, with this application's id when it names none.
  void postNotification(Dictionary notification, Success success, Failure failure);

 private:
  using Reply = std::function<void(Dictionary body)>;
  void updateState(const std::function<void(Dictionary&)>& change);
  std::optional<std::string> stateText(const char* key) const;
  // Runs `ready` with the device record's id, making the record first when needed.
  void withDevice(std::function<void(const std::string& id)> ready, Failure failure);
  void createDevice();
  void finishDeviceCreation(const std::optional<std::string>& id, const Dictionary& failure);
  // Sends a JSON request to `path` under the base URL; a 2xx answer whose body is a JSON
  // object (or empty) reaches `reply`, anything else `failure`.
  void send(const std::string& method, const std::string& path, std::optional<Dictionary> body,
            Reply reply, Failure failure);
  // Starts the oldest queued request when none is on its way.
  void startNextSend();
  void answer(const std::string& what, http::TaskResult result, const Reply& reply,
              const Failure& failure) const;
  Dictionary withAppId(Dictionary body) const;

  std::string baseURL_;
  std::shared_ptr<http::HTTPClient> http_;
  bool creatingDevice_ = false;
  struct Waiter {
    std::function<void(const std::string&)> ready;
    Failure failure;
  };
  std::vector<Waiter> waiting_;
  // Requests go out one at a time, in the order they were made, so that changes to the
  // device record (tags set, then deleted) reach the service in the page's order.
  std::deque<std::function<void()>> queuedSends_;
  bool sending_ = false;
};

// True when `id` is a usable record id of the service: letters, digits, "-" and "_" only,
// so that it can never change the path of a later request.
bool isPushServiceRecordId(const std::string& id);

}  // namespace odl
