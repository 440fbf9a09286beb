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
  Error error;
  auto request = requestSerializer_->requestWithMethod(method, urlString, parameters, &error);
  return run(std::move(request), error, nullptr, std::move(success), std::move(failure));
}

std::shared_ptr<Task> HTTPSession::multipartTask(
    const std::string& method, const std::string& urlString, const Value& parameters,
    const std::function<void(MultipartFormData&)>& constructingBody, Success success,
    Failure failure) {
  Error error;
  auto request = requestSerializer_->multipartFormRequestWithMethod(method, urlString, parameters,
                                                                    constructingBody, &error);
  return run(std::move(request), error, nullptr, std::move(success), std::move(failure));
}

std::shared_ptr<Task> HTTPSession::downloadTask(const std::string& urlString,
                                                const std::filesystem::path& destination,
                                                Success success, Failure failure) {
  Error error;
  auto request = requestSerializer_->requestWithMethod("GET", urlString, Value(), &error);
  return run(std::move(request), error, std::make_shared<FileSink>(destination), std::move(success),
             std::move(failure));
}

std::shared_ptr<Task> HTTPSession::run(std::optional<Request> request, const Error& buildError,
                                       std::shared_ptr<ResponseSink> sink, Success success,
                                       Failure failure) {
  if (!request) {
    // Like every other failure, reported on a later turn of the run loop.
    platform().runLoop().post([failure = std::move(failure), buildError] {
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
  const bool toMemory = sink == nullptr;
  options.sink = std::move(sink);
  auto decoder = responseSerializer_;
  auto completion = [decoder, toMemory, success = std::move(success),
                     failure = std::move(failure)](TaskResult result) {
    if (result.error) {
      if (failure) failure(result.response, *result.error);
      return;
    }
    Error error;
    error.code = 0;
    const Bytes* data = toMemory && !result.body.empty() ? &result.body : nullptr;
    const Response* response = result.response ? &*result.response : nullptr;
    auto object = toMemory ? decoder->responseObjectForResponse(response, data, &error)
                           : std::optional<Value>();
    if (!toMemory) decoder->validateResponse(response, nullptr, &error);
    if (error.code != 0) {
      if (failure) failure(result.response, error);
    } else if (success) {
      success(result.response, object);
    }
  };
  auto task = client_->start(std::move(*request), std::move(options), std::move(completion));
  std::erase_if(tasks_, [](const std::weak_ptr<Task>& t) { return t.expired(); });
  tasks_.push_back(task);
  return task;
}

void HTTPSession::invalidateSessionCancelingTasks(bool cancelTasks) {
  invalidated_ = true;
  if (!cancelTasks) return;
  for (const auto& weak : tasks_) {
    if (auto task = weak.lock()) task->cancel();
  }
  tasks_.clear();
}

}  // namespace odl::http
