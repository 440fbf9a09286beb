// The client's engine: one worker thread owns a curl multi handle and every easy handle.
// Other threads hand it tasks to add and cancel through a locked inbox and wake it with
// curl_multi_wakeup. Completions, responses and progress go to the main run loop.

#include "platform/http/HTTPClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "platform/http/URLProtocol.h"

namespace odl::http {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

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

bool tlsHooksAvailable() {
  return opensslSelected.load();
}

// Timeouts beyond any practical wait (or not a number) mean "no limit" instead of an
// overflowing conversion that would expire at once.
constexpr double kLongestTimeoutSeconds = 1e8;  // about three years

bool hasTimeLimit(double seconds) {
  return seconds < kLongestTimeoutSeconds;
}

long timeoutMillis(double seconds) {
  if (!hasTimeLimit(seconds)) return static_cast<long>(kLongestTimeoutSeconds * 1000);
  return std::max(1L, static_cast<long>(seconds * 1000));
}

std::string describe(long code) {
  switch (code) {
    case ErrorCancelled:
      return "cancelled";
    case ErrorBadURL:
      return "bad URL";
    case ErrorTimedOut:
      return "The request timed out.";
    case ErrorUnsupportedURL:
      return "unsupported URL";
    case ErrorCannotFindHost:
      return "A server with the specified hostname could not be found.";
    case ErrorCannotConnectToHost:
      return "Could not connect to the server.";
    case ErrorNetworkConnectionLost:
      return "The network connection was lost.";
    case ErrorHTTPTooManyRedirects:
      return "too many HTTP redirects";
    case ErrorNotConnectedToInternet:
      return "The Internet connection appears to be offline.";
    case ErrorSecureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case ErrorServerCertificateUntrusted:
      return "The certificate for this server is invalid.";
    case ErrorClientCertificateRequired:
      return "The server requires a client certificate.";
    default:
      return "An unknown error occurred.";
  }
}

Error urlError(long code, const std::string& url, const std::string& detail = {}) {
  return Error::make(code, detail.empty() ? describe(code) : detail, url);
}

bool contains(const char* text, const char* part) {
  return text != nullptr && std::strstr(text, part) != nullptr;
}

Error errorForCurlCode(CURLcode code, const char* detail, const std::string& url) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return urlError(ErrorBadURL, url);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return urlError(ErrorUnsupportedURL, url);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return urlError(ErrorCannotFindHost, url);
    case CURLE_COULDNT_CONNECT:
      return urlError(ErrorCannotConnectToHost, url);
    case CURLE_OPERATION_TIMEDOUT:
      return urlError(ErrorTimedOut, url);
    case CURLE_TOO_MANY_REDIRECTS:
      return urlError(ErrorHTTPTooManyRedirects, url);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return urlError(ErrorServerCertificateUntrusted, url);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      if (contains(detail, "certificate required"))
        return urlError(ErrorClientCertificateRequired, url);
      return urlError(ErrorSecureConnectionFailed, url);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      // TLS alerts during the first read (a refused client certificate under TLS 1.3)
      // surface as read failures.
      if (contains(detail, "certificate required"))
        return urlError(ErrorClientCertificateRequired, url);
      if (contains(detail, "alert") || contains(detail, "SSL")) {
        return urlError(ErrorSecureConnectionFailed, url);
      }
      return urlError(ErrorNetworkConnectionLost, url);
    case CURLE_FILESIZE_EXCEEDED:
      return urlError(ErrorDataLengthExceedsMaximum, url);
    default: {
      std::string text = curl_easy_strerror(code);
      if (detail != nullptr && *detail != '\0') text += std::string(": ") + detail;
      return urlError(ErrorUnknown, url, text);
    }
  }
}

thread_local std::optional<TrustFailure> lastTrustFailure;

std::optional<std::string> requestFieldProblem(const Request& request) {
  if (!isHeaderToken(request.method)) return "The request method is not a valid token";
  for (const auto& [name, value] : request.headers) {
    if (auto problem = headerFieldProblem(name, value)) return problem;
  }
  return std::nullopt;
}

}  // namespace

AuthenticationChallengeAnswer answerServerTrust(const ServerTrustPolicy& policy,
                                                const AuthenticationChallenge& challenge) {
  lastTrustFailure.reset();
  if (challenge.kind != AuthenticationChallenge::Kind::ServerTrust || !challenge.systemRoots ||
      challenge.serverTrust == nullptr) {
    return {AuthChallengeDisposition::PerformDefaultHandling, nullptr};
  }
  lastTrustFailure =
      evaluateServerTrust(policy, *challenge.systemRoots, challenge.serverTrust, challenge.host);
  return {lastTrustFailure ? AuthChallengeDisposition::RejectProtectionSpace
                           : AuthChallengeDisposition::UseCredential,
          nullptr};
}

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

// ---------------------------------------------------------------------------------------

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

  ~TaskState() override { closeFile(); }
  void closeFile() {
    if (fileFd_ >= 0) ::close(fileFd_);
    fileFd_ = -1;
  }
  void touch() { lastActivity_ = Clock::now(); }
  void postProgress();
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
  void run();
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
  if (!options_.onProgress || progressPending_.exchange(true)) return;
  runLoop_.post([self = shared_from_this()] {
    self->progressPending_ = false;
    if (self->completionDelivered_ || !self->options_.onProgress) return;
    self->options_.onProgress(Progress{self->sent_.load(), self->sendTotal_.load(),
                                       self->received_.load(), self->receiveTotal_.load()});
  });
}

// ---- curl callbacks (worker thread) ----------------------------------------------------

namespace {

void openResponse(TaskState& task) {
  if (task.responseOpened_) return;
  task.responseOpened_ = true;
  char* effective = nullptr;
  curl_easy_getinfo(task.easy_.get(), CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) task.response_.url = effective;
  curl_off_t length = -1;
  curl_easy_getinfo(task.easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  task.response_.expectedContentLength = length;
  task.receiveTotal_ = length;
  if (auto error = task.sink_->open(task.response_)) {
    task.callbackError_ = std::move(error);
    return;
  }
  if (task.options_.onResponse) {
    task.runLoop_.post([self = task.shared_from_this(), response = task.response_] {
      if (!self->completionDelivered_ && self->options_.onResponse)
        self->options_.onResponse(response);
    });
  }
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect that would take a secure-only task from https to plain http.
bool leavesHttps(TaskState& task) {
  if (task.options_.redirects != RedirectPolicy::FollowSecureOnly) return false;
  const auto location = task.response_.headers.get("Location");
  if (!location) return false;
  char* effective = nullptr;
  curl_easy_getinfo(task.easy_.get(), CURLINFO_EFFECTIVE_URL, &effective);
  const auto base = URL::parse(effective ? effective : task.request_.url);
  const bool fromHttps = base && toLower(base->scheme()) == "https";
  // A relative reference keeps the scheme; an absolute one names its own.
  const auto colon = location->find(':');
  const auto slash = location->find('/');
  const bool absolute = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  return fromHttps && absolute && toLower(location->substr(0, colon)) != "https";
}

// Header bytes as UTF-8: valid UTF-8 stays as it is, anything else is read as ISO-8859-1
// (every byte is a character there), so that a legacy server's text still reaches the page.
std::string headerText(std::string_view raw) {
  const Bytes bytes(raw.begin(), raw.end());
  if (isValidUtf8(bytes)) return std::string(raw);
  std::string out;
  for (const unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  const std::size_t length = size * count;
  task.touch();
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (an interim 1xx, a redirect being followed, or the final one).
    task.response_.headers = Headers();
    const auto space = line.find(' ');
    task.response_.statusCode =
        space == std::string_view::npos
            ? 0
            : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    task.gotStatus_ = true;
    return length;
  }
  if (line.empty()) {
    const long status = task.response_.statusCode;
    const bool interim = status >= 100 && status < 200;
    const bool followed = task.options_.redirects != RedirectPolicy::Stop &&
                          isRedirectStatus(status) && task.response_.headers.contains("Location");
    if (followed && leavesHttps(task)) {
      // Answered like a failed secure connection: the redirect is not a response of the
      // request, which never reached its destination.
      task.callbackError_ = urlError(ErrorSecureConnectionFailed, task.request_.url,
                                     "Refused a redirect from HTTPS to an insecure URL.");
      task.gotStatus_ = false;
      return 0;
    }
    if (!interim && !followed) {
      openResponse(task);
      if (task.callbackError_) return 0;
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  task.response_.headers.add(headerText(line.substr(0, colon)), headerText(value));
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  const std::size_t length = size * count;
  task.touch();
  openResponse(task);
  if (task.callbackError_) return CURL_WRITEFUNC_ERROR;
  if (auto error = task.sink_->write(reinterpret_cast<const std::uint8_t*>(data), length)) {
    task.callbackError_ = std::move(error);
    return CURL_WRITEFUNC_ERROR;
  }
  task.received_ += static_cast<std::int64_t>(length);
  task.postProgress();
  return length;
}

std::size_t onReadBody(char* out, std::size_t size, std::size_t count, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  task.touch();
  const auto& pieces = task.request_.body->pieces();
  const std::size_t wanted = std::min(size * count, RequestBody::kFileChunkSize);
  while (task.piece_ < pieces.size()) {
    const auto& piece = pieces[task.piece_];
    if (const auto* bytes = std::get_if<Bytes>(&piece)) {
      const auto left = bytes->size() - task.pieceOffset_;
      if (left == 0) {
        ++task.piece_, task.pieceOffset_ = 0;
        continue;
      }
      const auto n = std::min<std::size_t>(wanted, left);
      std::memcpy(out, bytes->data() + task.pieceOffset_, n);
      task.pieceOffset_ += n;
      return n;
    }
    const auto& range = std::get<FileRange>(piece);
    const auto left = range.length - task.pieceOffset_;
    if (left == 0) {
      task.closeFile();
      ++task.piece_, task.pieceOffset_ = 0;
      continue;
    }
    if (task.fileFd_ < 0) task.fileFd_ = ::open(range.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (task.fileFd_ < 0) {
      task.callbackError_ = Error::make(ErrorCannotOpenFile,
                                        "The file " + range.path.string() + " could not be read");
      return CURL_READFUNC_ABORT;
    }
    const auto n = ::pread(task.fileFd_, out, std::min<std::uint64_t>(wanted, left),
                           static_cast<off_t>(range.offset + task.pieceOffset_));
    if (n <= 0) {
      // The file shrank or became unreadable while it was being sent.
      task.callbackError_ = Error::make(ErrorCannotOpenFile,
                                        "The file " + range.path.string() + " could not be read");
      return CURL_READFUNC_ABORT;
    }
    task.pieceOffset_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
  return 0;
}

int onSeekBody(void* user, curl_off_t offset, int origin) {
  auto& task = *static_cast<TaskState*>(user);
  // Only rewinding is needed (a redirect or an authentication retry resends the body).
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  task.closeFile();
  task.piece_ = 0;
  task.pieceOffset_ = 0;
  return CURL_SEEKFUNC_OK;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
  auto& task = *static_cast<TaskState*>(user);
  if (uploaded != task.sent_.load()) {
    task.sent_ = uploaded;
    if (uploadTotal > 0) task.sendTotal_ = uploadTotal;
    task.postProgress();
  }
  return 0;
}

std::string hostOfConnection(TaskState& task, SSL* ssl) {
  if (ssl != nullptr) {
    if (const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) return sni;
  }
  char* effective = nullptr;
  curl_easy_getinfo(task.easy_.get(), CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) {
    if (auto url = URL::parse(effective); url && url->host()) return *url->host();
  }
  return {};
}

AuthenticationChallengeAnswer ask(TaskState& task, const AuthenticationChallenge& challenge) {
  if (task.options_.authenticationChallenge)
    return task.options_.authenticationChallenge(challenge);
  if (challenge.kind == AuthenticationChallenge::Kind::ClientCertificate) {
    if (task.options_.clientCredential) {
      return {AuthChallengeDisposition::UseCredential, task.options_.clientCredential};
    }
    return {};
  }
  const auto policy =
      task.options_.trustPolicy ? task.options_.trustPolicy : ServerTrustPolicy::defaultPolicy();
  return answerServerTrust(*policy, challenge);
}

int verifyServer(X509_STORE_CTX* context, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  task.touch();
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  AuthenticationChallenge challenge{AuthenticationChallenge::Kind::ServerTrust,
                                    hostOfConnection(task, ssl), context, task.roots_};
  lastTrustFailure.reset();
  auto answer = ask(task, challenge);
  if (answer.disposition == AuthChallengeDisposition::PerformDefaultHandling) {
    answer = answerServerTrust(*ServerTrustPolicy::defaultPolicy(), challenge);
  }
  if (answer.disposition == AuthChallengeDisposition::UseCredential) {
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  const auto failure = lastTrustFailure.value_or(
      TrustFailure{ErrorServerCertificateUntrusted, describe(ErrorServerCertificateUntrusted)});
  task.callbackError_ = Error::make(failure.code, failure.description, task.request_.url);
  X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_UNTRUSTED);
  return 0;
}

int presentClientCertificate(SSL* ssl, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  AuthenticationChallenge challenge{AuthenticationChallenge::Kind::ClientCertificate,
                                    hostOfConnection(task, ssl), nullptr, task.roots_};
  const auto answer = ask(task, challenge);
  switch (answer.disposition) {
    case AuthChallengeDisposition::UseCredential:
      if (answer.credential && !answer.credential->installIn(ssl)) return 0;
      return 1;
    case AuthChallengeDisposition::PerformDefaultHandling:
      return 1;  // no certificate; the server decides
    default:
      task.callbackError_ = urlError(ErrorUserAuthenticationRequired, task.request_.url,
                                     "The client certificate challenge was cancelled.");
      return 0;
  }
}

CURLcode configureTls(CURL*, void* sslContext, void* user) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_cert_verify_callback(context, verifyServer, user);
  SSL_CTX_set_cert_cb(context, presentClientCertificate, user);
  return CURLE_OK;
}

}  // namespace

// ---- engine ----------------------------------------------------------------------------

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
                          toLower(request.url.substr(0, 6)) == "https:";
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
  const std::string method = toUpper(request.method);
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
    if (toLower(task.request_.url.substr(0, 6)) == "https:") {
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
    bool stop;
    {
      std::lock_guard lock(mutex);
      adding.swap(toAdd);
      cancelling.swap(toCancel);
      stop = stopping;
    }
    if (stop) {
      // Tasks (and the callbacks they hold) are released by the thread that stops the
      // client, never here: a callback may own the last reference to the client.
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
      return;
    }
    for (auto& task : adding) {
      if (task->cancelRequested_) {
        task->finish(urlError(ErrorCancelled, task->request_.url));
      } else if (auto refused = setUp(*task)) {
        task->easy_.reset();
        task->finish(std::move(refused));
      } else if (curl_multi_add_handle(multi, task->easy_.get()) != CURLM_OK) {
        task->easy_.reset();
        task->finish(
            urlError(ErrorUnknown, task->request_.url, "The request could not be started."));
      } else {
        task->touch();
        running[task->easy_.get()] = task;
        runningCount = running.size();
      }
    }
    for (auto& task : cancelling) {
      if (task->easy_ && running.count(task->easy_.get()) != 0) remove(task);
      task->finish(urlError(ErrorCancelled, task->request_.url));
    }

    int active = 0;
    curl_multi_perform(multi, &active);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto it = running.find(message->easy_handle);
      if (it == running.end()) continue;
      const auto task = it->second;
      complete(task, message->data.result);
    }

    // Read timeouts: no byte moved for the request's timeout interval.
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
    if (!expired.empty()) continue;
    const auto waitMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - now);
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(1, waitMillis.count() + 1)),
                    nullptr);
  }
}

// ---- public API ------------------------------------------------------------------------

std::shared_ptr<HTTPClient> HTTPClient::create() {
  auto configured = platform().service<ClientOptions>();
  return create(configured ? *configured : ClientOptions::fromEnvironment(), platform().runLoop());
}

std::shared_ptr<HTTPClient> HTTPClient::create(ClientOptions options, RunLoop& runLoop) {
  auto impl = std::make_shared<Impl>(std::move(options), runLoop);
  impl->startWorker();
  return std::shared_ptr<HTTPClient>(new HTTPClient(std::move(impl)));
}

HTTPClient::HTTPClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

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
  if (auto problem = requestFieldProblem(task->request_)) {
    // Nothing goes on the wire: a field with a line break would smuggle headers or a
    // whole second request.
    task->finish(Error::make(ErrorUnknown, std::move(*problem), urlText));
    return task;
  }
  if (auto handler = URLProtocolRegistry::shared().handlerFor(urlText)) {
    // An in-process scheme: the handler answers on the background pool.
    task->inProcess_ = true;
    impl_->runLoop.runInBackground([task, handler = std::move(*handler)] {
      if (task->cancelRequested_) return task->finish(urlError(ErrorCancelled, task->request_.url));
      URLRequest platformRequest;
      platformRequest.url = task->request_.url;
      platformRequest.httpMethod = task->request_.method;
      for (const auto& [name, value] : task->request_.headers)
        platformRequest.headers[name] = value;
      const auto answer = handler(platformRequest);
      if (task->cancelRequested_) return task->finish(urlError(ErrorCancelled, task->request_.url));
      task->response_.url = task->request_.url;
      task->response_.statusCode = answer.statusCode;
      for (const auto& [name, value] : answer.headerFields)
        task->response_.headers.add(name, value);
      if (!answer.mimeType.empty() && !task->response_.headers.contains("Content-Type")) {
        task->response_.headers.add("Content-Type", answer.mimeType);
      }
      task->response_.expectedContentLength = static_cast<std::int64_t>(answer.body.size());
      task->gotStatus_ = true;
      std::optional<Error> error = task->sink_->open(task->response_);
      if (!error && toUpper(task->request_.method) != "HEAD" && !answer.body.empty()) {
        error = task->sink_->write(answer.body.data(), answer.body.size());
      }
      task->finish(std::move(error));
    });
    return task;
  }
  const auto scheme = toLower(url->scheme());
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
