// The HTTP client's public side: options from the environment, the network check, a
// task's cancel and its one delivery, and start(), which checks a request and hands it to
// the in-process path or the worker (ClientWorker.cpp).

#include "platform/http/HTTPClient.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>

#include "base/AsciiCase.h"
#include "base/Utf8.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "platform/http/ClientTask.h"

namespace odl::http {
namespace {

Expected<void> checkRequestFields(const Request& request) {
  if (!isHeaderToken(request.method)) return fail("The request method is not a valid token");
  for (const auto& [name, value] : request.headers) {
    if (auto checked = checkHeaderField(name, value); !checked) return checked;
  }
  return succeeded();
}

}  // namespace

bool hasNoNetwork() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;  // unknown: not reported as offline
  bool found = false;
  for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    found = entry->ifa_addr && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(list);
  return !found;
}

ClientOptions ClientOptions::fromEnvironment() {
  ClientOptions options;
  if (const char* bundle = std::getenv("ONDREL_CA_BUNDLE"); bundle && *bundle) {
    options.caBundle = bundle;
  }
  if (const char* limit = std::getenv("ONDREL_HTTP_MAX_BODY"); limit && *limit) {
    char* end = nullptr;
    const auto value = std::strtoull(limit, &end, 10);
    if (end && *end == '\0' && value > 0) options.maxInMemoryBodySize = value;
  }
  return options;
}

void TaskState::cancel() {
  if (finished_.load()) return;
  cancelRequested_ = true;
  if (inProcess_) return;  // the in-process handler checks the flag when it is done
  if (auto engine = engine_.lock()) {
    {
      std::lock_guard lock(engine->mutex);
      if (engine->stopping) return finish(std::nullopt, false);
      engine->toCancel.push_back(shared_from_this());
    }
    engine->wake();
  } else {
    finish(urlError(ErrorCancelled, request_.url));
  }
}

void TaskState::finish(std::optional<Error> error, bool deliver) {
  if (finished_.exchange(true)) return;
  // A sink that fails while closing (the final rename) turns success into failure.
  if (sink_) {
    if (auto sinkError = sink_->finish(!error.has_value()); sinkError && !error) error = sinkError;
  }
  closeFile();
  if (!deliver) return;
  if (progressHeldBack_) postProgressNow();
  TaskResult result;
  if (gotStatus_) result.response = response_;
  if (memorySink_ && !error) result.body = memorySink_->take();
  result.error = std::move(error);
  if (result.error && result.error->failingURL.empty()) result.error->failingURL = request_.url;
  // The completion travels with the posted call, so a run loop that is torn down before
  // it runs still releases it.
  runLoop_.post([self = shared_from_this(), completion = std::move(completion_),
                 result = std::move(result)]() mutable {
    self->completionDelivered_ = true;
    self->options_.onProgress = nullptr;
    self->options_.onResponse = nullptr;
    self->options_.authenticationChallenge = nullptr;
    if (completion) completion(std::move(result));
  });
}

void TaskState::postProgress() {
  const auto now = Clock::now();
  if (now - lastProgressPost_ < kProgressInterval) {
    progressHeldBack_ = true;
    return;
  }
  lastProgressPost_ = now;
  postProgressNow();
}

void TaskState::postProgressNow() {
  progressHeldBack_ = false;
  if (!options_.onProgress || progressPending_.exchange(true)) return;
  runLoop_.post([self = shared_from_this()] {
    self->progressPending_ = false;
    if (self->completionDelivered_ || !self->options_.onProgress) return;
    const Progress progress{self->sent_.load(), self->sendTotal_.load(), self->received_.load(),
                            self->receiveTotal_.load()};
    // A post may find figures an earlier one already delivered: nothing new to tell.
    if (progress == self->deliveredProgress_) return;
    self->deliveredProgress_ = progress;
    self->options_.onProgress(progress);
  });
}

// ---- public API ------------------------------------------------------------------------

std::shared_ptr<HTTPClient> HTTPClient::create() {
  auto configured = platform().service<ClientOptions>();
  return create(configured ? *configured : ClientOptions::fromEnvironment(), platform().runLoop());
}

std::shared_ptr<HTTPClient> HTTPClient::create(ClientOptions options, RunLoop& runLoop) {
  auto impl = std::make_shared<Impl>(std::move(options), runLoop);
  impl->startWorker();
  return std::make_shared<HTTPClient>(Key{}, std::move(impl));
}

HTTPClient::HTTPClient(Key, std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HTTPClient::~HTTPClient() {
  shutdown();
}

void HTTPClient::shutdown() {
  impl_->stop();
}

const ClientOptions& HTTPClient::options() const {
  return impl_->options;
}

std::size_t HTTPClient::runningTaskCount() const {
  return impl_->runningCount.load();
}

std::shared_ptr<Task> HTTPClient::start(Request request, TaskOptions options,
                                        Completion completion) {
  const auto id = impl_->nextId++;
  auto task = std::make_shared<TaskState>(id, std::move(request), std::move(options),
                                          std::move(completion), impl_, impl_->runLoop);
  task->memorySink_ = task->options_.sink
                          ? nullptr
                          : std::make_shared<MemorySink>(impl_->options.maxInMemoryBodySize);
  task->sink_ = task->options_.sink ? task->options_.sink : task->memorySink_;
  const std::string& urlText = task->request_.url;

  const auto url = URL::parse(urlText);
  if (!url || !url->hasScheme()) {
    task->finish(urlError(ErrorBadURL, urlText));
    return task;
  }
  if (auto checked = checkRequestFields(task->request_); !checked) {
    // Nothing goes on the wire: a field with a line break would smuggle headers or a
    // whole second request.
    task->finish(Error::make(ErrorUnknown, checked.error().message, urlText));
    return task;
  }
  if (auto handler = URLProtocolRegistry::shared().handlerFor(urlText)) {
    // An in-process scheme: the handler answers on the background pool.
    answerInProcess(task, std::move(*handler));
    return task;
  }
  const auto scheme = asciiLowercase(url->scheme());
  if (scheme != "http" && scheme != "https") {
    task->finish(urlError(ErrorUnsupportedURL, urlText));
    return task;
  }
  if (!url->host() || url->host()->empty()) {
    task->finish(urlError(ErrorBadURL, urlText));
    return task;
  }
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) {
      task->finish(urlError(ErrorCancelled, urlText), false);
      return task;
    }
    impl_->toAdd.push_back(task);
  }
  impl_->wake();
  return task;
}

}  // namespace odl::http
