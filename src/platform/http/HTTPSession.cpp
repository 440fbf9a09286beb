/*
 * Builds a request with the session's encoder, starts it on the client and turns the result into a
 * call to either the success or the failure callback. The public task methods differ in the
 * request they build and the sink they pass; all of them end in run(), which attaches the current
 * redirect policy, hook and decoder. Started tasks are remembered weakly so that invalidation can
 * reach them. The session's members have no lock, so calls on one session must not overlap.
 */
#include "platform/http/HTTPSession.h"

#include "platform/Platform.h"

namespace odl::http {

std::shared_ptr<HTTPSession> HTTPSession::create(std::shared_ptr<HTTPClient> client) {
  return std::make_shared<HTTPSession>(Key{}, std::move(client));
}

HTTPSession::HTTPSession(Key, std::shared_ptr<HTTPClient> client)
    : client_(std::move(client)),
      requestSerializer_(RequestSerializer::serializer()),
      responseSerializer_(ResponseSerializer::serializer()) {}

std::shared_ptr<Task> HTTPSession::dataTask(const std::string& method, const std::string& urlString,
                                            const Value& parameters, Success success,
                                            Failure failure) {
  return run(requestSerializer_->requestWithMethod(method, urlString, parameters), nullptr,
             std::move(success), std::move(failure));
}

std::shared_ptr<Task> HTTPSession::multipartTask(
    const std::string& method, const std::string& urlString, const Value& parameters,
    const std::function<void(MultipartFormData&)>& constructingBody, Success success,
    Failure failure) {
  return run(requestSerializer_->multipartFormRequestWithMethod(method, urlString, parameters,
                                                                constructingBody),
             nullptr, std::move(success), std::move(failure));
}

// Passing a FileSink is what makes run() treat the body as streamed: the decoder then only
// validates the response and success receives no object.
std::shared_ptr<Task> HTTPSession::downloadTask(const std::string& urlString,
                                                const std::filesystem::path& destination,
                                                Success success, Failure failure) {
  return run(requestSerializer_->requestWithMethod("GET", urlString, Value()),
             std::make_shared<FileSink>(destination), std::move(success), std::move(failure));
}

// Returns nullptr when nothing was started, either for a request that failed to build or for an
// invalidated session; the failure is then posted, so it never runs inside this call.
std::shared_ptr<Task> HTTPSession::run(Expected<Request, Error> request,
                                       std::shared_ptr<ResponseSink> sink, Success success,
                                       Failure failure) {
  if (!request) {
    // Like every other failure, reported on a later turn of the run loop.
    platform().runLoop().post([failure = std::move(failure), buildError = request.error()] {
      if (failure) failure(std::nullopt, buildError);
    });
    return nullptr;
  }
  if (invalidated_) {
    platform().runLoop().post([failure = std::move(failure), url = request->url] {
      if (failure) failure(std::nullopt, Error::make(ErrorCancelled, "cancelled", url));
    });
    return nullptr;
  }
  TaskOptions options;
  options.redirects = redirects_;
  options.authenticationChallenge = authHook_;
  // Must be read before the sink is moved away below. A null sink makes the client collect the
  // body in memory, up to its limit.
  const bool toMemory = sink == nullptr;
  options.sink = std::move(sink);
  // The completion holds its own reference to the decoder, so replacing the session's decoder
  // later does not affect a task already started.
  auto decoder = responseSerializer_;
  auto completion = [decoder, toMemory, success = std::move(success),
                     failure = std::move(failure)](TaskResult result) {
    if (result.error) {
      if (failure) failure(result.response, *result.error);
      return;
    }
    // An empty body reaches the decoder as a null pointer, not as a zero-length buffer.
    const Bytes* data = toMemory && !result.body.empty() ? &result.body : nullptr;
    const Response* response = result.response ? &*result.response : nullptr;
    auto object = toMemory ? decoder->responseObjectForResponse(response, data)
                           : Expected<std::optional<Value>, Error>(std::nullopt);
    if (!toMemory) {
      // The sink has already finished when this runs, so the check only decides which callback is
      // called.
      if (auto valid = decoder->validateResponse(response, nullptr); !valid) {
        object = fail(valid.error());
      }
    }
    if (!object) {
      if (failure) failure(result.response, object.error());
    } else if (success) {
      success(result.response, std::move(*object));
    }
  };
  auto task = client_->start(std::move(*request), std::move(options), std::move(completion));
  // Dropping expired entries on each start keeps the list from growing with the number of past
  // requests.
  std::erase_if(tasks_, [](const std::weak_ptr<Task>& t) { return t.expired(); });
  tasks_.push_back(task);
  return task;
}

void HTTPSession::invalidateSessionCancelingTasks(bool cancelTasks) {
  // Nothing resets this flag: later requests are refused even when cancelTasks is false and the
  // running tasks are left to complete.
  invalidated_ = true;
  if (!cancelTasks) return;
  for (const auto& weak : tasks_) {
    if (auto task = weak.lock()) task->cancel();
  }
  tasks_.clear();
}

}  // namespace odl::http
