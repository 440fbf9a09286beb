// The client's engine: one worker thread owns a curl multi handle and every easy handle.
// Other threads hand it tasks to add and cancel through a locked inbox and wake it with
// curl_multi_wakeup. Completions, responses and progress go to the main run loop.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/http/ClientTask.h"

namespace odl::http {
namespace {

// True when libcurl runs its TLS on OpenSSL, the only library our SSL context callback
// (verifyServer, presentClientCertificate) is written for.
bool selectOpenSsl() {
  const auto selected = curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
  if (selected == CURLSSLSET_OK) return true;
  const auto* info = curl_version_info(CURLVERSION_NOW);
  return info && info->ssl_version && std::strncmp(info->ssl_version, "OpenSSL", 7) == 0;
}

std::atomic<bool> opensslSelected{false};

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    opensslSelected = selectOpenSsl();
    if (!opensslSelected) log("HTTP client: libcurl does not use OpenSSL; HTTPS is disabled");
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// Timeouts beyond any practical wait (or not a number) mean "no limit" instead of an
// overflowing conversion that would expire at once.
constexpr double kLongestTimeoutSeconds = 1e8;  // about three years

}  // namespace

bool tlsHooksAvailable() {
  return opensslSelected.load();
}

bool hasTimeLimit(double seconds) {
  return seconds < kLongestTimeoutSeconds;
}

long timeoutMillis(double seconds) {
  if (!hasTimeLimit(seconds)) return static_cast<long>(kLongestTimeoutSeconds * 1000);
  return std::max(1L, static_cast<long>(seconds * 1000));
}

void HTTPClient::Impl::startWorker() {
  initCurlOnce();
  multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
  share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  worker = std::thread([this] {
    // Reading the CA store takes tens of milliseconds: done here, not in the plugin action
    // that creates the client. Only the worker reads `roots`.
    roots = TrustStore::load(options.caBundle);
    if (!roots) log("HTTP client: could not read the CA bundle " + options.caBundle.string());
    run();
  });
}

void HTTPClient::Impl::stop() {
  // Releasing a task's callbacks below may drop the last reference to the client.
  const auto keepAlive = shared_from_this();
  {
    std::lock_guard lock(mutex);
    if (joined) return;
    stopping = true;
    joined = true;
  }
  wake();
  if (worker.joinable()) worker.join();
  std::vector<std::shared_ptr<TaskState>> released;
  {
    std::lock_guard lock(mutex);
    released.swap(retired);
    released.insert(released.end(), toAdd.begin(), toAdd.end());
    released.insert(released.end(), toCancel.begin(), toCancel.end());
    toAdd.clear();
    toCancel.clear();
  }
  for (auto& task : released) {
    task->finish(std::nullopt, false);
    task->releaseCallbacks();
  }
  released.clear();
  curl_multi_cleanup(multi);
  curl_share_cleanup(share);
  multi = nullptr;
  share = nullptr;
}

std::optional<Error> HTTPClient::Impl::setUp(TaskState& task) {
  task.easy_.reset(curl_easy_init());
  if (!task.easy_) {
    return urlError(ErrorUnknown, task.request_.url, "The request could not be started.");
  }
  setUpTransfer(task);
  setUpMethodAndBody(task);
  setUpHeaders(task);
  setUpCallbacks(task);
  return setUpTls(task);
}

void HTTPClient::Impl::setUpTransfer(TaskState& task) {
  CURL* easy = task.easy_.get();
  const Request& request = task.request_;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &task);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, task.errorBuffer_);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  const bool secureOnly = task.options_.redirects == RedirectPolicy::FollowSecureOnly &&
                          asciiLowercase(request.url.substr(0, 6)) == "https:";
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secureOnly ? "https" : "http,https");
  const bool follow = task.options_.redirects != RedirectPolicy::Stop;
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(RequestBody::kFileChunkSize));
  if (task.options_.handleCookies) {
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  }
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMillis(request.timeoutSeconds));
}

void HTTPClient::Impl::setUpMethodAndBody(TaskState& task) {
  CURL* easy = task.easy_.get();
  const Request& request = task.request_;
  const std::string method = asciiUppercase(request.method);
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->length()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, &task);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeekBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &task);
    task.sendTotal_ = static_cast<std::int64_t>(request.body->length());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// The request's own headers; no "Expect: 100-continue" round trip, and no implicit form
// Content-Type for bodies that do not name one.
void HTTPClient::Impl::setUpHeaders(TaskState& task) {
  const Request& request = task.request_;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  list = curl_slist_append(list, "Expect:");
  if (request.body && !request.headers.contains("Content-Type")) {
    list = curl_slist_append(list, "Content-Type:");
  }
  task.headerList_.reset(list);
  curl_easy_setopt(task.easy_.get(), CURLOPT_HTTPHEADER, list);
}

void HTTPClient::Impl::setUpCallbacks(TaskState& task) {
  CURL* easy = task.easy_.get();
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &task);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &task);
  if (task.options_.onProgress) {
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &task);
  }
}

// The certificate checks are ours (policy or hook, names included), installed through an
// SSL context callback. A libcurl that cannot take that callback (not built on OpenSSL)
// would check nothing of the policy, so it is never allowed to open a TLS connection.
std::optional<Error> HTTPClient::Impl::setUpTls(TaskState& task) {
  CURL* easy = task.easy_.get();
  task.roots_ = roots;
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  if (!options.caBundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caBundle.c_str());
  const bool hooked = tlsHooksAvailable() &&
                      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, configureTls) == CURLE_OK &&
                      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &task) == CURLE_OK;
  if (!hooked) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    if (asciiLowercase(task.request_.url.substr(0, 6)) == "https:") {
      return urlError(ErrorSecureConnectionFailed, task.request_.url,
                      "Secure connections are not available: this libcurl cannot run the "
                      "certificate checks.");
    }
  }
  const bool sharedTrust = !task.options_.authenticationChallenge &&
                           !task.options_.clientCredential &&
                           (!task.options_.trustPolicy || task.options_.trustPolicy->isDefault());
  if (!sharedTrust) {
    // A connection judged by another policy (or carrying a client identity) is never
    // handed to a task of another policy: fresh connection, closed after use, no resumed
    // TLS sessions.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  return std::nullopt;
}

// Takes a task out of the multi handle and closes its easy handle at once: the task object
// may outlive the client (its owner still holds it), and an easy handle still attached to
// the share would keep the share from being freed.
void HTTPClient::Impl::remove(const std::shared_ptr<TaskState>& task) {
  if (!task->easy_) return;
  curl_multi_remove_handle(multi, task->easy_.get());
  running.erase(task->easy_.get());
  runningCount = running.size();
  task->easy_.reset();
  task->headerList_.reset();
}

void HTTPClient::Impl::complete(const std::shared_ptr<TaskState>& task, CURLcode code) {
  if (!task->callbackError_ && code == CURLE_OK && task->gotStatus_) {
    openResponse(*task);  // an empty body never reached onBody
  }
  long osError = 0;
  curl_easy_getinfo(task->easy_.get(), CURLINFO_OS_ERRNO, &osError);
  remove(task);
  if (task->callbackError_) {
    task->finish(task->callbackError_);
  } else if (code != CURLE_OK && isOfflineFailure(code, osError)) {
    task->finish(urlError(ErrorNotConnectedToInternet, task->request_.url));
  } else if (code != CURLE_OK) {
    task->finish(errorForCurlCode(code, task->errorBuffer_, task->request_.url));
  } else {
    task->finish(std::nullopt);
  }
}

// A failure to find or reach a host because the machine has no network at all.
bool HTTPClient::Impl::isOfflineFailure(CURLcode code, long osError) const {
  if (code != CURLE_COULDNT_RESOLVE_HOST && code != CURLE_COULDNT_CONNECT) return false;
  if (osError == ENETUNREACH || osError == ENETDOWN) return true;
  return options.isOffline && options.isOffline();
}

void HTTPClient::Impl::run() {
  for (;;) {
    std::vector<std::shared_ptr<TaskState>> adding, cancelling;
    if (takeInbox(adding, cancelling)) {
      retireAll(adding, cancelling);
      return;
    }
    addTasks(adding);
    cancelTasks(cancelling);
    int active = 0;
    curl_multi_perform(multi, &active);
    collectFinished();
    const auto nextDeadline = expireIdleTasks();
    if (!nextDeadline) continue;
    const auto waitMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(*nextDeadline - Clock::now());
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(1, waitMillis.count() + 1)),
                    nullptr);
  }
}

bool HTTPClient::Impl::takeInbox(std::vector<std::shared_ptr<TaskState>>& adding,
                                 std::vector<std::shared_ptr<TaskState>>& cancelling) {
  std::lock_guard lock(mutex);
  adding.swap(toAdd);
  cancelling.swap(toCancel);
  return stopping;
}

// Tasks (and the callbacks they hold) are released by the thread that stops the client,
// never here: a callback may own the last reference to the client.
void HTTPClient::Impl::retireAll(std::vector<std::shared_ptr<TaskState>>& adding,
                                 std::vector<std::shared_ptr<TaskState>>& cancelling) {
  std::lock_guard lock(mutex);
  for (auto& task : adding) {
    task->finish(std::nullopt, false);
    retired.push_back(task);
  }
  while (!running.empty()) {
    auto task = running.begin()->second;
    remove(task);
    task->finish(urlError(ErrorCancelled, task->request_.url), false);
    retired.push_back(task);
  }
  for (auto& task : cancelling) retired.push_back(task);
}

void HTTPClient::Impl::addTasks(const std::vector<std::shared_ptr<TaskState>>& adding) {
  for (const auto& task : adding) {
    if (task->cancelRequested_) {
      task->finish(urlError(ErrorCancelled, task->request_.url));
    } else if (auto refused = setUp(*task)) {
      task->easy_.reset();
      task->finish(std::move(refused));
    } else if (curl_multi_add_handle(multi, task->easy_.get()) != CURLM_OK) {
      task->easy_.reset();
      task->finish(urlError(ErrorUnknown, task->request_.url, "The request could not be started."));
    } else {
      task->touch();
      running[task->easy_.get()] = task;
      runningCount = running.size();
    }
  }
}

void HTTPClient::Impl::cancelTasks(const std::vector<std::shared_ptr<TaskState>>& cancelling) {
  for (const auto& task : cancelling) {
    if (task->easy_ && running.count(task->easy_.get()) != 0) remove(task);
    task->finish(urlError(ErrorCancelled, task->request_.url));
  }
}

void HTTPClient::Impl::collectFinished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const auto it = running.find(message->easy_handle);
    if (it == running.end()) continue;
    const auto task = it->second;
    complete(task, message->data.result);
  }
}

// Read timeouts: no byte moved for the request's timeout interval. Returns when the next
// one falls due (at most a second ahead), or nothing when some expired just now.
std::optional<Clock::time_point> HTTPClient::Impl::expireIdleTasks() {
  const auto now = Clock::now();
  auto nextDeadline = now + std::chrono::seconds(1);
  std::vector<std::shared_ptr<TaskState>> expired;
  for (const auto& [easy, task] : running) {
    if (!hasTimeLimit(task->request_.timeoutSeconds)) continue;
    const auto deadline =
        task->lastActivity_ + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(task->request_.timeoutSeconds));
    if (deadline <= now) {
      expired.push_back(task);
    } else {
      nextDeadline = std::min(nextDeadline, deadline);
    }
  }
  for (const auto& task : expired) {
    remove(task);
    task->finish(urlError(ErrorTimedOut, task->request_.url));
  }
  if (!expired.empty()) return std::nullopt;
  return nextDeadline;
}

}  // namespace odl::http
