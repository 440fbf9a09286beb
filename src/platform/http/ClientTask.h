#pragma once
// The inside of the HTTP client, shared by the files that implement it: the state of one
// task (worker side and main-thread side), the engine that owns the worker thread and the
// curl multi handle, and the helpers each file offers the others (error mapping, curl and
// TLS callbacks, the in-process scheme path). Nothing outside platform/http includes it.

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HTTPClient.h"
#include "platform/http/URLProtocol.h"

namespace odl::http {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

class TaskState final : public Task, public std::enable_shared_from_this<TaskState> {
 public:
  TaskState(Id id, Request request, TaskOptions options, HTTPClient::Completion completion,
            std::weak_ptr<HTTPClient::Impl> engine, RunLoop& runLoop)
      : id_(id),
        request_(std::move(request)),
        options_(std::move(options)),
        completion_(std::move(completion)),
        engine_(std::move(engine)),
        runLoop_(runLoop) {}

  Id id() const override { return id_; }
  const Request& originalRequest() const override { return request_; }
  void cancel() override;
  bool isCompleted() const override { return finished_.load(); }

  // Delivers the outcome exactly once (any thread). The sink is closed first.
  void finish(std::optional<Error> error, bool deliver = true);

  // Destroys the completion and the hooks of a task that will never answer. Callers hold
  // tasks that hold these callbacks (a transfer keeps its task, the completion keeps the
  // transfer), so an undelivered task must let go of them or both leak.
  void releaseCallbacks() {
    completion_ = nullptr;
    options_.onProgress = nullptr;
    options_.onResponse = nullptr;
    options_.authenticationChallenge = nullptr;
  }

  // ---- Worker-thread state ----
  Id id_;
  Request request_;
  TaskOptions options_;
  HTTPClient::Completion completion_;  // main thread only after start
  std::weak_ptr<HTTPClient::Impl> engine_;
  RunLoop& runLoop_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelRequested_{false};
  bool inProcess_ = false;  // answered by a registered scheme handler

  EasyPtr easy_;
  SlistPtr headerList_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::shared_ptr<ResponseSink> sink_;
  std::shared_ptr<MemorySink> memorySink_;
  std::shared_ptr<const TrustStore> roots_;
  Response response_;
  bool inFinalHeader_ = false, responseOpened_ = false, gotStatus_ = false;
  std::optional<Error> callbackError_;
  Clock::time_point lastActivity_ = Clock::now();

  // Body reader.
  std::size_t piece_ = 0;
  std::uint64_t pieceOffset_ = 0;
  int fileFd_ = -1;

  // Progress: written on the worker, read on the main thread.
  std::atomic<std::int64_t> sent_{0}, sendTotal_{-1}, received_{0}, receiveTotal_{-1};
  std::atomic<bool> progressPending_{false};
  bool completionDelivered_ = false;  // main thread
  Progress deliveredProgress_;        // main thread: the figures the last progress call gave
  // Progress is posted at most once per kProgressInterval, as a browser paces its progress
  // events: a gigabyte arrives in tens of thousands of pieces, and an answer for each kept
  // the main thread (and the page) busy enough to slow the transfer. The figures held back
  // last are posted when the task finishes. Worker only.
  static constexpr auto kProgressInterval = std::chrono::milliseconds(50);
  Clock::time_point lastProgressPost_{};
  bool progressHeldBack_ = false;

  ~TaskState() override { closeFile(); }
  void closeFile() {
    if (fileFd_ >= 0) ::close(fileFd_);
    fileFd_ = -1;
  }
  void touch() { lastActivity_ = Clock::now(); }
  void postProgress();
  void postProgressNow();
};

struct HTTPClient::Impl : std::enable_shared_from_this<HTTPClient::Impl> {
  Impl(ClientOptions o, RunLoop& loop) : options(std::move(o)), runLoop(loop) {}

  ClientOptions options;
  RunLoop& runLoop;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  std::shared_ptr<const TrustStore> roots;  // worker only
  std::thread worker;
  std::atomic<std::uint64_t> nextId{1};
  std::atomic<std::size_t> runningCount{0};

  std::mutex mutex;  // guards the inbox and `stopping`
  std::vector<std::shared_ptr<TaskState>> toAdd;
  std::vector<std::shared_ptr<TaskState>> toCancel;
  bool stopping = false;
  bool joined = false;

  std::map<CURL*, std::shared_ptr<TaskState>> running;  // worker only
  std::vector<std::shared_ptr<TaskState>> retired;      // handed back when stopping

  void startWorker();
  void stop();
  void wake() { curl_multi_wakeup(multi); }
  // The worker's loop: takes the inbox, starts and cancels tasks, drives the transfers,
  // delivers the finished ones and expires idle ones, then waits for work or a deadline.
  void run();
  // Moves the inbox into the two lists; true when the client is stopping.
  bool takeInbox(std::vector<std::shared_ptr<TaskState>>& adding,
                 std::vector<std::shared_ptr<TaskState>>& cancelling);
  void retireAll(std::vector<std::shared_ptr<TaskState>>& adding,
                 std::vector<std::shared_ptr<TaskState>>& cancelling);
  void addTasks(const std::vector<std::shared_ptr<TaskState>>& adding);
  void cancelTasks(const std::vector<std::shared_ptr<TaskState>>& cancelling);
  void collectFinished();
  std::optional<Clock::time_point> expireIdleTasks();
  // Configures the task's easy handle; an error when it must not be started.
  std::optional<Error> setUp(TaskState& task);
  void setUpTransfer(TaskState& task);
  void setUpMethodAndBody(TaskState& task);
  void setUpHeaders(TaskState& task);
  void setUpCallbacks(TaskState& task);
  std::optional<Error> setUpTls(TaskState& task);
  void complete(const std::shared_ptr<TaskState>& task, CURLcode code);
  bool isOfflineFailure(CURLcode code, long osError) const;
  void remove(const std::shared_ptr<TaskState>& task);
};

// ---- error mapping (ClientErrors.cpp) ----
// The platform's text for an error code.
std::string describe(long code);
// An error of the URL domain with the platform's text, or `detail` when given.
Error urlError(long code, const std::string& url, const std::string& detail = {});
// The error a finished curl transfer reports, with curl's own detail where it helps.
Error errorForCurlCode(CURLcode code, const char* detail, const std::string& url);

// ---- curl set-up (ClientWorker.cpp) ----
// Whether our TLS callbacks can run (libcurl on OpenSSL).
bool tlsHooksAvailable();
// Whether a timeout in seconds is a limit at all, and the limit in milliseconds.
bool hasTimeLimit(double seconds);
long timeoutMillis(double seconds);

// ---- curl callbacks on the worker thread (ClientCallbacks.cpp) ----
// Opens the final response: effective URL, expected length, the sink, onResponse.
void openResponse(TaskState& task);
std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user);
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user);
std::size_t onReadBody(char* out, std::size_t size, std::size_t count, void* user);
int onSeekBody(void* user, curl_off_t offset, int origin);
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded);

// ---- TLS hooks (ClientTls.cpp) ----
// Installs the certificate checks and the client certificate answer on a TLS context.
CURLcode configureTls(CURL*, void* sslContext, void* user);

// ---- in-process schemes (ClientInProcess.cpp) ----
// Answers a task from a registered scheme handler on the background pool.
void answerInProcess(const std::shared_ptr<TaskState>& task, URLProtocolRegistry::Handler handler);

}  // namespace odl::http
