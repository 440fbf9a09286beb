#pragma once
// A session manager created per request: a request encoder, a response decoder, an
// authentication hook and a redirect policy on top of a shared HTTPClient. Tasks complete
// on the main thread with the decoded body object or the failure; invalidating the
// session cancels what is still running in it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "platform/http/HTTPClient.h"
#include "platform/http/RequestSerializer.h"
#include "platform/http/ResponseSerializer.h"

namespace odl::http {

class HTTPSession : public std::enable_shared_from_this<HTTPSession> {
  // Construction is reserved to the class's factory: only it can make a Key.
  struct Key {
    explicit Key() = default;
  };

 public:
  // Success: the response and the decoder's body object (absent without one), handed over
  // (it may hold a whole body).
  using Success = std::function<void(const std::optional<Response>& response,
                                     std::optional<Value> responseObject)>;
  // Failure: the response when one arrived, and the error (a decoder failure carries the
  // body text in Error::bodyText).
  using Failure = std::function<void(const std::optional<Response>& response, const Error& error)>;

  static std::shared_ptr<HTTPSession> create(std::shared_ptr<HTTPClient> client);
  HTTPSession(Key, std::shared_ptr<HTTPClient> client);

  const std::shared_ptr<RequestSerializer>& requestSerializer() const { return requestSerializer_; }
  void setRequestSerializer(std::shared_ptr<RequestSerializer> s) {
    requestSerializer_ = std::move(s);
  }
  const std::shared_ptr<ResponseSerializer>& responseSerializer() const {
    return responseSerializer_;
  }
  void setResponseSerializer(std::shared_ptr<ResponseSerializer> s) {
    responseSerializer_ = std::move(s);
  }
  void setAuthenticationChallengeHook(AuthenticationChallengeHook hook) {
    authHook_ = std::move(hook);
  }
  void setRedirectPolicy(RedirectPolicy policy) { redirects_ = policy; }

  // A data task: the request encoder builds the request (method, URL, parameters), the
  // response decoder decodes the body (held in memory, bounded by the client's limit).
  // When the request cannot be built, `failure` runs on a later turn and nothing is returned.
  std::shared_ptr<Task> dataTask(const std::string& method, const std::string& urlString,
                                 const Value& parameters, Success success, Failure failure);
  // A multipart request (POST, PUT, ...) whose body `constructingBody` builds.
  std::shared_ptr<Task> multipartTask(
      const std::string& method, const std::string& urlString, const Value& parameters,
      const std::function<void(MultipartFormData&)>& constructingBody, Success success,
      Failure failure);
  // A GET whose body streams into `destination` (atomically, see FileSink); the decoder
  // validates the status, the success object is absent.
  std::shared_ptr<Task> downloadTask(const std::string& urlString,
                                     const std::filesystem::path& destination, Success success,
                                     Failure failure);

  // Cancels every task still running in the session; their completions are not reported
  // when `cancelTasks` is true and they had not completed.
  void invalidateSessionCancelingTasks(bool cancelTasks);

 private:
  std::shared_ptr<Task> run(Expected<Request, Error> request, std::shared_ptr<ResponseSink> sink,
                            Success success, Failure failure);

  std::shared_ptr<HTTPClient> client_;
  std::shared_ptr<RequestSerializer> requestSerializer_;
  std::shared_ptr<ResponseSerializer> responseSerializer_;
  AuthenticationChallengeHook authHook_;
  RedirectPolicy redirects_ = RedirectPolicy::Follow;
  std::vector<std::weak_ptr<Task>> tasks_;
  bool invalidated_ = false;
};

}  // namespace odl::http
