#pragma once
// The native HTTP plugin (service "OndrelHttpPlugin"): requests made from the native side
// for the web content, with server-trust modes (default, no check, certificate pinning
// against www/certificates/*.cer), client certificates from PKCS#12 bytes, multipart
// uploads of files, downloads straight into a file and abort by request identifier. Every
// request action answers once, with the response dictionary or the failure dictionary.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "bridge/ODLPlugin.h"
#include "platform/http/HTTPSession.h"
#include "plugins/file/FileAccess.h"

namespace odl {

class OndrelHttpPlugin : public ODLPlugin {
 public:
  OndrelHttpPlugin();
  ~OndrelHttpPlugin() override;

  void pluginInitialize() override;
  // Cancels the running requests (without answers) and stops the client.
  void dispose() override;

  // ---- Actions ----
  void post(const ODLInvokedUrlCommand& command);
  void put(const ODLInvokedUrlCommand& command);
  void patch(const ODLInvokedUrlCommand& command);
  void get(const ODLInvokedUrlCommand& command);
  void delete_(const ODLInvokedUrlCommand& command);  // action "delete"
  void head(const ODLInvokedUrlCommand& command);
  void options(const ODLInvokedUrlCommand& command);
  void uploadFiles(const ODLInvokedUrlCommand& command);
  void downloadFile(const ODLInvokedUrlCommand& command);
  void abort(const ODLInvokedUrlCommand& command);
  void setServerTrustMode(const ODLInvokedUrlCommand& command);
  void setClientAuthMode(const ODLInvokedUrlCommand& command);

  // Plugin state, visible for tests.
  std::shared_ptr<const http::ServerTrustPolicy> securityPolicy() const;
  bool hasClientCredential() const;
  std::size_t runningRequestCount() const { return reqDict_.size(); }

  // Maps a client error to the negative status the web content receives.
  static int getStatusCode(const http::Error& error);
  // Header names lower-cased, values unchanged; repeated fields joined with ", ".
  static Dictionary copyHeaderFields(const http::Response& response);

 private:
  // Trust policy and client credential, shared with the authentication hooks that read
  // them on the client's worker thread; replacing either is a reference swap.
  struct AuthState {
    mutable std::mutex mutex;
    std::shared_ptr<const http::ServerTrustPolicy> policy;
    std::shared_ptr<const http::ClientCredential> credential;
  };

  struct RequestSpec;  // arguments of a request action, read and checked
  void executeRequestWithData(const ODLInvokedUrlCommand& command, const std::string& method);
  void executeRequestWithoutData(const ODLInvokedUrlCommand& command, const std::string& method);
  void run(const ODLInvokedUrlCommand& command, const RequestSpec& plan);

  struct RequestContext;  // what the completion handlers of one request need
  http::HTTPSession::Success successHandler(std::shared_ptr<RequestContext> context);
  http::HTTPSession::Failure failureHandler(std::shared_ptr<RequestContext> context);
  std::shared_ptr<http::Task> startTask(const RequestSpec& plan,
                                        const std::shared_ptr<RequestContext>& context,
                                        http::HTTPSession::Success success,
                                        http::HTTPSession::Failure failure);
  // Adds "file", the file plugin's entry for `path`, to a download's answer.
  void addFileEntry(const std::string& path, Dictionary& message);
  static Dictionary downloadFailure(const std::optional<http::Response>& response,
                                    const http::Error& error);

  std::shared_ptr<http::HTTPSession> newSession(const RequestSpec& plan);
  bool setRequestSerializer(const std::string& name, http::HTTPSession& manager);
  void setResponseSerializer(const std::string& responseType, http::HTTPSession& manager);
  void setRequestHeaders(const Dictionary& headers, http::HTTPSession& manager);
  void setTimeout(double seconds, http::HTTPSession& manager);
  void setRedirect(bool follow, http::HTTPSession& manager);
  void setupAuthChallengeBlock(http::HTTPSession& manager);
  void addRequest(const std::string& reqId, const std::shared_ptr<http::Task>& task);
  void removeRequest(const std::string& reqId, const http::Task* task);

  static Dictionary handleSuccess(const std::optional<http::Response>& response,
                                  std::optional<Value> data, bool includeData);
  static Dictionary handleError(const std::optional<http::Response>& response,
                                const http::Error& error);
  void answerArgumentError(const ODLInvokedUrlCommand& command, const std::string& message);
  // Answers the argument reader's problem, if any; true when it answered.
  bool answeredArgumentProblem(const ODLInvokedUrlCommand& command, const Expected<void>& checked);

  std::shared_ptr<http::HTTPClient> client();
  // The folders uploads may read and downloads may write.
  FileAccess fileAccess();

  std::shared_ptr<AuthState> auth_ = std::make_shared<AuthState>();
  // Running requests by identifier (main thread only).
  std::map<std::string, std::shared_ptr<http::Task>> reqDict_;
  std::shared_ptr<http::HTTPClient> client_;
};

}  // namespace odl
