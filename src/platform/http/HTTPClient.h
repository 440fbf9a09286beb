#pragma once
// The HTTP client: libcurl's multi interface driven by one worker thread of its own, so
// that any number of requests run concurrently without blocking the main thread.
//
//   auto client = HTTPClient::create();                 // captures platform().runLoop()
//   TaskOptions options;
//   options.sink = std::make_shared<FileSink>(path);    // stream a download to disk
//   options.onProgress = [](const Progress& p) { ... };
//   auto task = client->start(request, std::move(options),
//                             [](TaskResult result) { ... });  // main thread, exactly once
//   task->cancel();                                     // completes with ErrorCancelled
//
// Response bodies go to a sink on the worker thread: memory (bounded by the client's
// maximum in-memory body size), a file (written to a temporary file and renamed into
// place on success) or a sink of the caller's own. Request bodies come from memory or are
// read from files in 32 KiB chunks. Cookies are shared by the requests of one client.
// Schemes registered in URLProtocolRegistry are answered in-process, never by the network.
//
// Lifetime: a client must be destroyed (or shut down) while the run loop it delivers to is
// alive. Destroying it cancels every running task without delivering anything further.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/http/HTTPTypes.h"
#include "platform/http/ServerTrust.h"

namespace odl::http {

// Receives a response body on the client's worker thread.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Called once the final response's header has arrived (after redirects that are
  // followed). Returning an error ends the task with it.
  virtual std::optional<Error> open(const Response& response) = 0;
  // Returning an error ends the task with it.
  virtual std::optional<Error> write(const std::uint8_t* data, std::size_t size) = 0;
  // Called once when the task ends; `success` is false for failures and cancellation.
  virtual std::optional<Error> finish(bool success) = 0;
};

// Keeps the body in memory, refusing bodies beyond `limit` bytes with
// ErrorDataLengthExceedsMaximum.
class MemorySink : public ResponseSink {
 public:
  explicit MemorySink(std::uint64_t limit) : limit_(limit) {}
  std::optional<Error> open(const Response& response) override;
  std::optional<Error> write(const std::uint8_t* data, std::size_t size) override;
  std::optional<Error> finish(bool) override { return std::nullopt; }
  Bytes take() { return std::move(body_); }

 private:
  std::uint64_t limit_;
  Bytes body_;
  std::string url_;
};

// Streams the body into a temporary file beside `destination` and renames it into place
// when the task succeeds (with the 2xx status required unless `acceptAnyStatus`);
// otherwise the temporary file is removed and `destination` is left untouched. The parent
// folder is created when missing.
class FileSink : public ResponseSink {
 public:
  explicit FileSink(std::filesystem::path destination, bool acceptAnyStatus = false);
  ~FileSink() override;
  std::optional<Error> open(const Response& response) override;
  std::optional<Error> write(const std::uint8_t* data, std::size_t size) override;
  std::optional<Error> finish(bool success) override;
  const std::filesystem::path& destination() const { return destination_; }
  std::uint64_t bytesWritten() const { return written_; }

 private:
  void discard();
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  bool acceptAnyStatus_;
  bool statusAccepted_ = false;
  int fd_ = -1;
  std::uint64_t written_ = 0;
};

// Follow: redirects are followed. Stop: the 3xx response itself completes the task.
// FollowSecureOnly: followed, except that a task on https never moves to plain http (such a
// redirect fails with ErrorSecureConnectionFailed): a pinned or otherwise chosen trust
// mode would not apply to an unencrypted hop.
enum class RedirectPolicy { Follow, Stop, FollowSecureOnly };

// A challenge met while a TLS connection is set up, asked on the worker thread.
struct AuthenticationChallenge {
  enum class Kind { ServerTrust, ClientCertificate } kind;
  std::string host;
  // ServerTrust: the chain the server presented (leaf and untrusted intermediates).
  X509_STORE_CTX* serverTrust = nullptr;
  // The roots the client validates chains against.
  std::shared_ptr<const TrustStore> systemRoots;
};
enum class AuthChallengeDisposition {
  UseCredential,           // ServerTrust: trusted; ClientCertificate: present `credential`
  PerformDefaultHandling,  // ServerTrust: the default policy; ClientCertificate: none
  CancelAuthenticationChallenge,
  RejectProtectionSpace,
};
struct AuthenticationChallengeAnswer {
  AuthChallengeDisposition disposition = AuthChallengeDisposition::PerformDefaultHandling;
  std::shared_ptr<const ClientCredential> credential;
};
using AuthenticationChallengeHook =
    std::function<AuthenticationChallengeAnswer(const AuthenticationChallenge& challenge)>;
// Judges a server-trust challenge by a policy (the answer a hook gives for "evaluate the
// trust against my policy").
AuthenticationChallengeAnswer answerServerTrust(const ServerTrustPolicy& policy,
                                                const AuthenticationChallenge& challenge);

struct TaskOptions {
  // Where the body goes; nullptr: a MemorySink bounded by the client's limit, whose bytes
  // arrive in TaskResult::body.
  std::shared_ptr<ResponseSink> sink;
  // Follow: redirects are followed (at most 16; a loop ends with
  // ErrorHTTPTooManyRedirects). Stop: the 3xx response itself completes the task.
  RedirectPolicy redirects = RedirectPolicy::Follow;
  // nullptr: the default policy (the machine's CA store, names checked).
  std::shared_ptr<const ServerTrustPolicy> trustPolicy;
  // Presented when a server asks for a client certificate.
  std::shared_ptr<const ClientCredential> clientCredential;
  // When set, answers every challenge instead of trustPolicy and clientCredential (HTTPS
  // connections of such a task are never shared with other tasks).
  AuthenticationChallengeHook authenticationChallenge;
  // Share the client's cookies (read and store). False: only the request's own headers.
  bool handleCookies = true;
  // Main thread. At most one progress report is pending at a time; reports coalesce.
  std::function<void(const Progress&)> onProgress;
  // Main thread, once the final response's header has arrived (before the body).
  std::function<void(const Response&)> onResponse;
};

struct TaskResult {
  std::optional<Response> response;  // absent when no response arrived
  Bytes body;                        // memory sink only
  std::optional<Error> error;        // absent on success (any HTTP status counts as success)
};

class Task {
 public:
  using Id = std::uint64_t;
  virtual ~Task() = default;
  virtual Id id() const = 0;
  virtual const Request& originalRequest() const = 0;
  // Cancels the task from any thread. A task that has not completed yet completes with
  // ErrorCancelled; cancelling a completed task does nothing.
  virtual void cancel() = 0;
  virtual bool isCompleted() const = 0;
};

// True when no network interface other than loopback is up with an address.
bool hasNoNetwork();

struct ClientOptions {
  // Data requests refuse bodies larger than this (a download to a file has no limit).
  std::uint64_t maxInMemoryBodySize = 64ull * 1024 * 1024;
  // PEM file with the roots that chains are validated against; empty: the machine's store.
  std::filesystem::path caBundle;
  // Asked when a host cannot be resolved or reached: true when the machine is offline, so
  // that the failure reads "not connected to the internet". Default: no network interface
  // other than loopback is up with an address.
  std::function<bool()> isOffline = hasNoNetwork;
  // Options read from the environment: ONDREL_CA_BUNDLE and ONDREL_HTTP_MAX_BODY (bytes).
  static ClientOptions fromEnvironment();
};

class HTTPClient {
  // Construction is reserved to the class's factory: only it can make a Key.
  struct Key {
    explicit Key() = default;
  };

 public:
  using Completion = std::function<void(TaskResult result)>;

  // Completions and progress are posted to `runLoop` (default: platform().runLoop()).
  // The options come from the platform's service of type ClientOptions when one is
  // provided, else from the environment.
  static std::shared_ptr<HTTPClient> create();
  static std::shared_ptr<HTTPClient> create(ClientOptions options, RunLoop& runLoop);
  struct Impl;
  HTTPClient(Key, std::shared_ptr<Impl> impl);
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Starts a task. A URL that does not parse completes (asynchronously, like every other
  // failure) with ErrorBadURL; a scheme other than http, https or a registered in-process
  // scheme with ErrorUnsupportedURL.
  std::shared_ptr<Task> start(Request request, TaskOptions options, Completion completion);
  // Cancels every running task without delivering their completions and stops the worker.
  void shutdown();

  const ClientOptions& options() const;
  std::size_t runningTaskCount() const;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace odl::http
