// The TLS hooks: the client runs its own certificate checks (a task's policy or hook, host
// names included) and answers client-certificate requests, through OpenSSL callbacks that
// curl installs on each connection's context.

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "platform/URL.h"
#include "platform/http/ClientTask.h"

namespace odl::http {
namespace {

// The reason the last server-trust evaluation on this thread failed.
thread_local std::optional<odl::Error> lastTrustFailure;

// Prefers the server name sent in the handshake, which belongs to this very connection. Without
// one, as with a literal IP address, it falls back to the host of curl's effective URL, which
// follows redirects where the request's own URL would not. The result is empty when neither gives
// a host.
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

// The task's own hook outranks everything: once set, neither clientCredential nor trustPolicy is
// consulted here. Otherwise a client certificate challenge is answered from clientCredential, and
// a server trust challenge from the task's policy or, when it has none, the default one.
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

// Runs on the worker thread inside the handshake and stands in for OpenSSL's own chain
// verification, so its return value decides: 1 accepts the server, 0 aborts the connection.
int verifyServer(X509_STORE_CTX* context, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  // Counts as activity, so expireIdleTasks measures the idle time from this point of the
  // handshake.
  task.touch();
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  AuthenticationChallenge challenge{AuthenticationChallenge::Kind::ServerTrust,
                                    hostOfConnection(task, ssl), context, task.roots_};
  // A hook may reject without calling answerServerTrust; clearing first keeps it from reporting
  // the reason left by an earlier connection on this thread.
  lastTrustFailure.reset();
  auto answer = ask(task, challenge);
  // A hook that declines to decide gets the default policy, not acceptance. If the roots failed to
  // load, this second answer is again PerformDefaultHandling, and the server is rejected below.
  if (answer.disposition == AuthChallengeDisposition::PerformDefaultHandling) {
    answer = answerServerTrust(*ServerTrustPolicy::defaultPolicy(), challenge);
  }
  if (answer.disposition == AuthChallengeDisposition::UseCredential) {
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  const auto failure = lastTrustFailure.value_or(odl::Error{
      kURLErrorDomain, ErrorServerCertificateUntrusted, describe(ErrorServerCertificateUntrusted)});
  // Impl::complete prefers callbackError_ to curl's result code, so the caller sees the policy's
  // reason under the request's URL instead of a general TLS error.
  task.callbackError_ =
      Error::make(static_cast<long>(failure.code), failure.message, task.request_.url);
  X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_UNTRUSTED);
  return 0;
}

// Returning 1 lets the handshake go on, with or without a certificate; 0 makes it fail.
int presentClientCertificate(SSL* ssl, void* user) {
  auto& task = *static_cast<TaskState*>(user);
  AuthenticationChallenge challenge{AuthenticationChallenge::Kind::ClientCertificate,
                                    hostOfConnection(task, ssl), nullptr, task.roots_};
  const auto answer = ask(task, challenge);
  switch (answer.disposition) {
    case AuthChallengeDisposition::UseCredential:
      // A credential that cannot be installed ends the handshake, whereas UseCredential with a
      // null credential continues without a certificate.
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

}  // namespace

// Also usable from a task's hook: the reason for a failure travels through lastTrustFailure, so it
// reaches verifyServer only when called on the same thread.
AuthenticationChallengeAnswer answerServerTrust(const ServerTrustPolicy& policy,
                                                const AuthenticationChallenge& challenge) {
  lastTrustFailure.reset();
  // Without roots or a certificate context there is nothing to evaluate, so the decision is handed
  // back instead of being guessed.
  if (challenge.kind != AuthenticationChallenge::Kind::ServerTrust || !challenge.systemRoots ||
      challenge.serverTrust == nullptr) {
    return {AuthChallengeDisposition::PerformDefaultHandling, nullptr};
  }
  const auto trusted =
      evaluateServerTrust(policy, *challenge.systemRoots, challenge.serverTrust, challenge.host);
  if (!trusted) lastTrustFailure = trusted.error();
  return {trusted ? AuthChallengeDisposition::UseCredential
                  : AuthChallengeDisposition::RejectProtectionSpace,
          nullptr};
}

// The user pointer is the TaskState set as CURLOPT_SSL_CTX_DATA; both callbacks cast it back, so
// the task must outlive the handshake.
CURLcode configureTls(CURL*, void* sslContext, void* user) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_cert_verify_callback(context, verifyServer, user);
  SSL_CTX_set_cert_cb(context, presentClientCertificate, user);
  return CURLE_OK;
}

}  // namespace odl::http
