#include "plugins/http/OndrelHttpPlugin.h"

#include <filesystem>

#include "base/Base64.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPluginResult.h"
#include "plugins/file/ODLFile.h"
#include "plugins/http/RawAndTextSerializers.h"
#include "plugins/http/SDNetworkActivityIndicator.h"

namespace odl {

using http::Error;
using http::HTTPSession;
using http::Response;

ODL_REGISTER_CLASS(OndrelHttpPlugin)

namespace {

// Reads the arguments of a command position by position. Every position is required;
// the first missing or mistyped one is remembered as a clear message.
class Arguments {
 public:
  explicit Arguments(const ODLInvokedUrlCommand& command) : args_(command.arguments()) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  const Value* any(std::size_t index, const char* name) {
    if (index < args_.size()) return &args_[index];
    fail(index, name, "is missing");
    return nullptr;
  }
  std::string string(std::size_t index, const char* name) {
    const Value* v = any(index, name);
    if (v && v->isString()) return v->asString();
    if (v) fail(index, name, "must be a string");
    return {};
  }
  // A request identifier: a string, or a number written as text.
  std::string identifier(std::size_t index, const char* name) {
    const Value* v = any(index, name);
    if (v && v->isString()) return v->asString();
    if (v && v->isNumber()) return strprintf("%.17g", v->asDouble());
    if (v) fail(index, name, "must be a string");
    return {};
  }
  double number(std::size_t index, const char* name) {
    const Value* v = any(index, name);
    if (v && v->isNumber()) return v->asDouble();
    if (v) fail(index, name, "must be a number");
    return 0;
  }
  bool boolean(std::size_t index, const char* name) {
    const Value* v = any(index, name);
    if (v && v->isBool()) return v->asBool();
    if (v) fail(index, name, "must be a boolean");
    return false;
  }
  Dictionary dictionary(std::size_t index, const char* name) {
    const Value* v = any(index, name);
    if (v && v->isDictionary()) return v->asDictionary();
    if (v) fail(index, name, "must be an object");
    return {};
  }
  std::vector<std::string> strings(std::size_t index, const char* name) {
    const Value* v = any(index, name);
    std::vector<std::string> out;
    if (v && v->isArray()) {
      for (const auto& element : v->asArray()) {
        if (!element.isString()) {
          fail(index, name, "must be an array of strings");
          return {};
        }
        out.push_back(element.asString());
      }
    } else if (v) {
      fail(index, name, "must be an array of strings");
    }
    return out;
  }
  void fail(std::size_t index, const char* name, const char* problem) {
    if (error_.empty()) error_ = strprintf("Argument %zu (%s) %s", index, name, problem);
  }

 private:
  const Array& args_;
  std::string error_;
};

std::string headerValueText(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  if (value.isNumber()) {
    if (value.kind() == Value::Kind::Double) return strprintf("%.17g", value.asDouble());
    return value.kind() == Value::Kind::UInt ? std::to_string(value.asUInt())
                                             : std::to_string(value.asInt());
  }
  return {};
}

bool isHeaderValue(const Value& value) {
  return value.isString() || value.isBool() || value.isNumber();
}

ODLPluginResult errorResult(Dictionary message) {
  return ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_ERROR,
                                                              std::move(message));
}

// The multipart parts of a "multipart" request: four parallel arrays.
struct MultipartPart {
  Bytes bytes;
  std::optional<std::string> fileName;
  std::string name;
  std::string type;
};

std::optional<std::vector<MultipartPart>> readMultipartData(const Value& data, std::string* error) {
  const Value* buffers = data.get("buffers");
  const Value* fileNames = data.get("fileNames");
  const Value* names = data.get("names");
  const Value* types = data.get("types");
  if (!buffers || !fileNames || !names || !types || !buffers->isArray() || !fileNames->isArray() ||
      !names->isArray() || !types->isArray()) {
    *error =
        "The data of a multipart request needs the arrays \"buffers\", \"fileNames\", "
        "\"names\" and \"types\"";
    return std::nullopt;
  }
  const std::size_t count = buffers->asArray().size();
  if (fileNames->asArray().size() != count || names->asArray().size() != count ||
      types->asArray().size() != count) {
    *error = "The arrays of a multipart request must have the same length";
    return std::nullopt;
  }
  std::vector<MultipartPart> parts;
  for (std::size_t i = 0; i < count; ++i) {
    const Value& buffer = buffers->asArray()[i];
    const Value& fileName = fileNames->asArray()[i];
    const Value& name = names->asArray()[i];
    const Value& type = types->asArray()[i];
    auto bytes = buffer.isString() ? base64Decode(buffer.asString()) : std::nullopt;
    if (!bytes || !name.isString() || !(fileName.isNull() || fileName.isString()) ||
        !(type.isString() || (type.isNull() && fileName.isNull()))) {
      *error = strprintf("Part %zu of the multipart request is malformed", i);
      return std::nullopt;
    }
    parts.push_back(
        {std::move(*bytes),
         fileName.isString() ? std::optional<std::string>(fileName.asString()) : std::nullopt,
         name.asString(), type.isString() ? type.asString() : std::string()});
  }
  return parts;
}

// Runs `stop` once however often it is asked (a request stops the indicator once).
std::function<void()> onceOnly(std::function<void()> action) {
  auto done = std::make_shared<bool>(false);
  return [done, action = std::move(action)] {
    if (*done) return;
    *done = true;
    action();
  };
}

}  // namespace

struct OndrelHttpPlugin::RequestSpec {
  enum class Kind { Data, NoData, Upload, Download } kind = Kind::NoData;
  std::string method;
  std::string url;
  Value data;
  std::string serializer = "default";
  Dictionary headers;
  double readTimeout = 60;
  bool followRedirects = true;
  std::string responseType;
  std::string reqId;
  std::vector<std::string> filePaths, partNames;
  std::string destination;
  std::vector<MultipartPart> multipart;
};

OndrelHttpPlugin::OndrelHttpPlugin() {
  registerAction("post", &OndrelHttpPlugin::post);
  registerAction("put", &OndrelHttpPlugin::put);
  registerAction("patch", &OndrelHttpPlugin::patch);
  registerAction("get", &OndrelHttpPlugin::get);
  registerAction("delete", &OndrelHttpPlugin::delete_);
  registerAction("head", &OndrelHttpPlugin::head);
  registerAction("options", &OndrelHttpPlugin::options);
  registerAction("uploadFiles", &OndrelHttpPlugin::uploadFiles);
  registerAction("downloadFile", &OndrelHttpPlugin::downloadFile);
  registerAction("abort", &OndrelHttpPlugin::abort);
  registerAction("setServerTrustMode", &OndrelHttpPlugin::setServerTrustMode);
  registerAction("setClientAuthMode", &OndrelHttpPlugin::setClientAuthMode);
}

OndrelHttpPlugin::~OndrelHttpPlugin() {
  if (client_) client_->shutdown();
}

void OndrelHttpPlugin::pluginInitialize() {
  auto policy = std::make_shared<http::ServerTrustPolicy>();
  policy->pinnedCertificates = http::bundleCertificates();
  std::lock_guard lock(auth_->mutex);
  auth_->policy = std::move(policy);
  auth_->credential.reset();
}

void OndrelHttpPlugin::dispose() {
  // Requests still running end without answers; the indicator forgets them.
  for (std::size_t i = 0; i < reqDict_.size(); ++i) {
    SDNetworkActivityIndicator::sharedActivityIndicator().stopActivity();
  }
  reqDict_.clear();
  if (client_) client_->shutdown();
  ODLPlugin::dispose();
}

std::shared_ptr<http::HTTPClient> OndrelHttpPlugin::client() {
  if (!client_) client_ = http::HTTPClient::create();
  return client_;
}

std::shared_ptr<const http::ServerTrustPolicy> OndrelHttpPlugin::securityPolicy() const {
  std::lock_guard lock(auth_->mutex);
  return auth_->policy ? auth_->policy : http::ServerTrustPolicy::defaultPolicy();
}

bool OndrelHttpPlugin::hasClientCredential() const {
  std::lock_guard lock(auth_->mutex);
  return auth_->credential != nullptr;
}

// ---- actions ----

void OndrelHttpPlugin::post(const ODLInvokedUrlCommand& c) {
  executeRequestWithData(c, "POST");
}
void OndrelHttpPlugin::put(const ODLInvokedUrlCommand& c) {
  executeRequestWithData(c, "PUT");
}
void OndrelHttpPlugin::patch(const ODLInvokedUrlCommand& c) {
  executeRequestWithData(c, "PATCH");
}
void OndrelHttpPlugin::get(const ODLInvokedUrlCommand& c) {
  executeRequestWithoutData(c, "GET");
}
void OndrelHttpPlugin::delete_(const ODLInvokedUrlCommand& c) {
  executeRequestWithoutData(c, "DELETE");
}
void OndrelHttpPlugin::head(const ODLInvokedUrlCommand& c) {
  executeRequestWithoutData(c, "HEAD");
}
void OndrelHttpPlugin::options(const ODLInvokedUrlCommand& c) {
  executeRequestWithoutData(c, "OPTIONS");
}

void OndrelHttpPlugin::answerArgumentError(const ODLInvokedUrlCommand& command,
                                           const std::string& message) {
  sendResult(errorResult(Dictionary{{"status", -1}, {"error", message}}), command.callbackId());
}

void OndrelHttpPlugin::executeRequestWithData(const ODLInvokedUrlCommand& command,
                                              const std::string& method) {
  Arguments args(command);
  RequestSpec plan;
  plan.kind = RequestSpec::Kind::Data;
  plan.method = method;
  plan.url = args.string(0, "url");
  if (const Value* data = args.any(1, "data")) plan.data = *data;
  plan.serializer = args.string(2, "serializer");
  plan.headers = args.dictionary(3, "headers");
  args.any(4, "connect timeout");
  plan.readTimeout = args.number(5, "read timeout");
  plan.followRedirects = args.boolean(6, "follow redirect");
  plan.responseType = args.string(7, "response type");
  plan.reqId = args.identifier(8, "request id");
  if (args.ok() && plan.serializer == "multipart") {
    std::string problem;
    if (auto parts = readMultipartData(plan.data, &problem)) {
      plan.multipart = std::move(*parts);
    } else {
      args.fail(1, "data", "is not multipart data");
      return answerArgumentError(command, problem);
    }
  }
  if (!args.ok()) return answerArgumentError(command, args.error());
  run(command, plan);
}

void OndrelHttpPlugin::executeRequestWithoutData(const ODLInvokedUrlCommand& command,
                                                 const std::string& method) {
  Arguments args(command);
  RequestSpec plan;
  plan.kind = RequestSpec::Kind::NoData;
  plan.method = method;
  plan.url = args.string(0, "url");
  plan.headers = args.dictionary(1, "headers");
  args.any(2, "connect timeout");
  plan.readTimeout = args.number(3, "read timeout");
  plan.followRedirects = args.boolean(4, "follow redirect");
  plan.responseType = args.string(5, "response type");
  plan.reqId = args.identifier(6, "request id");
  if (!args.ok()) return answerArgumentError(command, args.error());
  run(command, plan);
}

void OndrelHttpPlugin::uploadFiles(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  RequestSpec plan;
  plan.kind = RequestSpec::Kind::Upload;
  plan.method = "POST";
  plan.url = args.string(0, "url");
  plan.headers = args.dictionary(1, "headers");
  plan.filePaths = args.strings(2, "file URLs");
  plan.partNames = args.strings(3, "part names");
  args.any(4, "connect timeout");
  plan.readTimeout = args.number(5, "read timeout");
  plan.followRedirects = args.boolean(6, "follow redirect");
  plan.responseType = args.string(7, "response type");
  plan.reqId = args.identifier(8, "request id");
  if (args.ok() && plan.filePaths.size() != plan.partNames.size()) {
    args.fail(3, "part names", "must hold one name per file");
  }
  if (!args.ok()) return answerArgumentError(command, args.error());
  run(command, plan);
}

void OndrelHttpPlugin::downloadFile(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  RequestSpec plan;
  plan.kind = RequestSpec::Kind::Download;
  plan.method = "GET";
  plan.url = args.string(0, "url");
  plan.headers = args.dictionary(1, "headers");
  plan.destination = args.string(2, "file path");
  args.any(3, "connect timeout");
  plan.readTimeout = args.number(4, "read timeout");
  plan.followRedirects = args.boolean(5, "follow redirect");
  plan.reqId = args.identifier(6, "request id");
  if (plan.destination.rfind("file://", 0) == 0) plan.destination.erase(0, 7);
  if (args.ok() && !std::filesystem::path(plan.destination).is_absolute()) {
    args.fail(2, "file path", "must be an absolute path or a file:// URL");
  }
  if (!args.ok()) return answerArgumentError(command, args.error());
  run(command, plan);
}

void OndrelHttpPlugin::abort(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  const std::string reqId = args.identifier(0, "request id");
  if (!args.ok()) return answerArgumentError(command, args.error());
  bool aborted = false;
  if (const auto it = reqDict_.find(reqId); it != reqDict_.end() && !it->second->isCompleted()) {
    it->second->cancel();
    aborted = true;
  }
  sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                  Dictionary{{"aborted", aborted}}),
             command.callbackId());
}

void OndrelHttpPlugin::setServerTrustMode(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  const std::string mode = args.string(0, "mode");
  if (!args.ok()) return answerArgumentError(command, args.error());
  std::shared_ptr<const http::ServerTrustPolicy> policy;
  if (mode == "default" || mode == "legacy") {
    auto p = std::make_shared<http::ServerTrustPolicy>();
    p->pinnedCertificates = http::bundleCertificates();
    policy = std::move(p);
  } else if (mode == "nocheck") {
    policy = http::ServerTrustPolicy::noCheckPolicy();
  } else if (mode == "pinned") {
    policy = http::ServerTrustPolicy::pinnedPolicy(http::bundleCertificates());
  }
  if (policy) {
    std::lock_guard lock(auth_->mutex);
    auth_->policy = std::move(policy);
  }
  sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
}

void OndrelHttpPlugin::setClientAuthMode(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  const std::string mode = args.string(0, "mode");
  if (!args.ok()) return answerArgumentError(command, args.error());
  if (mode == "none") {
    std::lock_guard lock(auth_->mutex);
    auth_->credential.reset();
    return sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
  }
  if (mode == "systemstore") {
    args.any(1, "alias");
    return sendResult(ODLPluginResult::resultWithStatusMessageAsString(
                          ODLCommandStatus_ERROR, "mode 'systemstore' is not supported on iOS"),
                      command.callbackId());
  }
  if (mode != "buffer") return sendResult(ODLPluginResult(), command.callbackId());

  const Value* pkcs12 = args.any(2, "PKCS#12 data");
  const std::string passphrase = args.string(3, "passphrase");
  if (pkcs12 && !pkcs12->isBytes()) args.fail(2, "PKCS#12 data", "must be an ArrayBuffer");
  if (!args.ok()) return answerArgumentError(command, args.error());
  auto credential = http::ClientCredential::importPKCS12(pkcs12->asBytes(), passphrase);
  if (!credential) {
    // The earlier credential stays in place.
    return sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_ERROR),
                      command.callbackId());
  }
  {
    std::lock_guard lock(auth_->mutex);
    auth_->credential = std::move(credential);
  }
  sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
}

// ---- request plumbing ----

bool OndrelHttpPlugin::setRequestSerializer(const std::string& name, HTTPSession& manager) {
  if (name == "json") {
    manager.setRequestSerializer(http::JSONRequestSerializer::serializer());
  } else if (name == "utf8") {
    manager.setRequestSerializer(TextRequestSerializer::serializer());
  } else if (name == "raw") {
    manager.setRequestSerializer(BinaryRequestSerializer::serializer());
  } else {
    manager.setRequestSerializer(http::RequestSerializer::serializer());
  }
  return true;
}

void OndrelHttpPlugin::setResponseSerializer(const std::string& responseType,
                                             HTTPSession& manager) {
  if (responseType == "text" || responseType == "json") {
    manager.setResponseSerializer(TextResponseSerializer::serializer());
  } else {
    manager.setResponseSerializer(BinaryResponseSerializer::serializer());
  }
}

void OndrelHttpPlugin::setRequestHeaders(const Dictionary& headers, HTTPSession& manager) {
  for (const auto& [name, value] : headers) {
    if (isHeaderValue(value)) {
      manager.requestSerializer()->setValueForHTTPHeaderField(headerValueText(value), name);
    }
  }
}

void OndrelHttpPlugin::setTimeout(double seconds, HTTPSession& manager) {
  // A timeout that is not positive leaves the platform's default of 60 seconds.
  manager.requestSerializer()->setTimeoutInterval(seconds > 0 ? seconds : 60);
}

void OndrelHttpPlugin::setRedirect(bool follow, HTTPSession& manager) {
  manager.setRedirectPolicy(follow ? http::RedirectPolicy::Follow : http::RedirectPolicy::Stop);
}

void OndrelHttpPlugin::setupAuthChallengeBlock(HTTPSession& manager) {
  manager.setAuthenticationChallengeHook(
      [auth = auth_](const http::AuthenticationChallenge& challenge) {
        std::shared_ptr<const http::ServerTrustPolicy> policy;
        std::shared_ptr<const http::ClientCredential> credential;
        {
          std::lock_guard lock(auth->mutex);
          policy = auth->policy;
          credential = auth->credential;
        }
        if (challenge.kind == http::AuthenticationChallenge::Kind::ServerTrust) {
          return http::answerServerTrust(
              policy ? *policy : *http::ServerTrustPolicy::defaultPolicy(), challenge);
        }
        if (credential) {
          return http::AuthenticationChallengeAnswer{http::AuthChallengeDisposition::UseCredential,
                                                     credential};
        }
        return http::AuthenticationChallengeAnswer{};
      });
}

void OndrelHttpPlugin::addRequest(const std::string& reqId,
                                  const std::shared_ptr<http::Task>& task) {
  if (task) reqDict_[reqId] = task;
}

void OndrelHttpPlugin::removeRequest(const std::string& reqId, const http::Task* task) {
  // A newer request that reused the identifier stays abortable.
  const auto it = reqDict_.find(reqId);
  if (it != reqDict_.end() && (task == nullptr || it->second.get() == task)) reqDict_.erase(it);
}

std::shared_ptr<HTTPSession> OndrelHttpPlugin::newSession(const RequestSpec& plan,
                                                          bool installAuthHook) {
  auto manager = HTTPSession::create(client());
  if (plan.kind == RequestSpec::Kind::Data) {
    setRequestSerializer(plan.serializer, *manager);
  } else {
    manager->setRequestSerializer(http::RequestSerializer::serializer());
  }
  if (installAuthHook) setupAuthChallengeBlock(*manager);
  setRequestHeaders(plan.headers, *manager);
  setTimeout(plan.readTimeout, *manager);
  setRedirect(plan.followRedirects, *manager);
  if (plan.kind == RequestSpec::Kind::Download) {
    manager->setResponseSerializer(http::ResponseSerializer::serializer());
  } else {
    setResponseSerializer(plan.responseType, *manager);
  }
  return manager;
}

void OndrelHttpPlugin::run(const ODLInvokedUrlCommand& command, const RequestSpec& plan) {
  // uploadFiles installs no authentication hook: the default certificate checks apply.
  auto manager = newSession(plan, plan.kind != RequestSpec::Kind::Upload);
  auto& indicator = SDNetworkActivityIndicator::sharedActivityIndicator();
  indicator.startActivity();
  const auto stopActivity = onceOnly([&indicator] { indicator.stopActivity(); });

  const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
  const auto callbackId = command.callbackId();
  const auto reqId = plan.reqId;
  const bool isHead = plan.method == "HEAD";
  const bool isDownload = plan.kind == RequestSpec::Kind::Download;
  const std::string destination = plan.destination;
  auto taskHolder = std::make_shared<std::weak_ptr<http::Task>>();

  auto success = [weakSelf, manager, callbackId, reqId, isHead, isDownload, destination, taskHolder,
                  stopActivity](const std::optional<Response>& response,
                                const std::optional<Value>& object) {
    auto self = std::static_pointer_cast<OndrelHttpPlugin>(weakSelf.lock());
    if (!self) return;
    self->removeRequest(reqId, taskHolder->lock().get());
    Dictionary message = handleSuccess(response, object, !isHead && !isDownload);
    if (isDownload) {
      auto delegate = self->commandDelegate();
      auto filePlugin =
          delegate ? std::dynamic_pointer_cast<ODLFile>(delegate->getCommandInstance("File"))
                   : nullptr;
      if (filePlugin) {
        if (auto entry = filePlugin->getDirectoryEntry(destination, false)) {
          message.set("file", std::move(*entry));
        }
      }
    }
    self->sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                          std::move(message)),
                     callbackId);
    stopActivity();
    manager->invalidateSessionCancelingTasks(true);
  };
  auto failure = [weakSelf, manager, callbackId, reqId, isDownload, taskHolder, stopActivity](
                     const std::optional<Response>& response, const Error& error) {
    auto self = std::static_pointer_cast<OndrelHttpPlugin>(weakSelf.lock());
    if (!self) return;
    self->removeRequest(reqId, taskHolder->lock().get());
    Dictionary message;
    if (isDownload && error.code == http::ErrorCannotCreateFile) {
      message =
          Dictionary{{"status", 500},
                     {"error", error.localizedDescription.empty()
                                   ? std::string("Could not create path to save downloaded file")
                                   : "Could not create path to save downloaded file: " +
                                         error.localizedDescription}};
    } else if (isDownload && error.code == http::ErrorCannotWriteToFile) {
      message =
          Dictionary{{"status", 500}, {"error", "Could not write the data to the given filePath."}};
    } else {
      message = handleError(response, error);
      if (isDownload) message.set("error", "There was an error downloading the file");
    }
    self->sendResult(errorResult(std::move(message)), callbackId);
    stopActivity();
    manager->invalidateSessionCancelingTasks(true);
  };

  std::shared_ptr<http::Task> task;
  switch (plan.kind) {
    case RequestSpec::Kind::Data:
      if (plan.serializer == "multipart") {
        const auto parts = plan.multipart;
        task = manager->multipartTask(
            plan.method, plan.url, Value(),
            [&parts](http::MultipartFormData& form) {
              for (const auto& part : parts) {
                if (part.fileName) {
                  form.appendPartWithFileData(part.bytes, part.name, *part.fileName, part.type);
                } else {
                  form.appendPartWithFormData(part.bytes, part.name);
                }
              }
            },
            success, failure);
      } else {
        task = manager->dataTask(plan.method, plan.url, plan.data, success, failure);
      }
      break;
    case RequestSpec::Kind::NoData:
      task = manager->dataTask(plan.method, plan.url, Value(), success, failure);
      break;
    case RequestSpec::Kind::Upload: {
      bool partFailed = false;
      task = manager->multipartTask(
          "POST", plan.url, Value(),
          [&](http::MultipartFormData& form) {
            for (std::size_t i = 0; i < plan.filePaths.size(); ++i) {
              Error error;
              if (!form.appendPartWithFileURL(plan.filePaths[i], plan.partNames[i], &error)) {
                partFailed = true;
              }
            }
          },
          success, failure);
      if (partFailed) {
        // Answered at once; the request still goes out with the parts that could be added.
        sendResult(
            errorResult(Dictionary{{"status", 500}, {"error", "Could not add file to post body."}}),
            callbackId);
        stopActivity();
      }
      break;
    }
    case RequestSpec::Kind::Download:
      task = manager->downloadTask(plan.url, plan.destination, success, failure);
      break;
  }
  *taskHolder = task;
  addRequest(reqId, task);
}

// ---- answers ----

int OndrelHttpPlugin::getStatusCode(const Error& error) {
  if (error.domain != http::kURLErrorDomain) return -1;
  switch (error.code) {
    case http::ErrorSecureConnectionFailed:
    case http::ErrorServerCertificateHasBadDate:
    case http::ErrorServerCertificateUntrusted:
    case http::ErrorServerCertificateHasUnknownRoot:
    case http::ErrorServerCertificateNotYetValid:
      return -2;
    case http::ErrorCannotFindHost:
      return -3;
    case http::ErrorTimedOut:
      return -4;
    case http::ErrorUnsupportedURL:
      return -5;
    case http::ErrorNotConnectedToInternet:
      return -6;
    case http::ErrorCancelled:
      return -8;
    default:
      return -1;
  }
}

Dictionary OndrelHttpPlugin::copyHeaderFields(const Response& response) {
  // Repeated fields of one name are joined as the platform's header dictionary does; of
  // names that differ only in letter case, the later one wins.
  std::vector<std::pair<std::string, std::string>> joined;
  for (const auto& [name, value] : response.headers) {
    auto it = std::find_if(joined.begin(), joined.end(),
                           [&](const auto& field) { return field.first == name; });
    if (it == joined.end()) {
      joined.emplace_back(name, value);
    } else {
      it->second += ", " + value;
    }
  }
  Dictionary headers;
  for (auto& [name, value] : joined) headers.set(http::toLower(name), std::move(value));
  return headers;
}

Dictionary OndrelHttpPlugin::handleSuccess(const std::optional<Response>& response,
                                           const std::optional<Value>& data, bool includeData) {
  Dictionary message;
  if (response) {
    message.set("status", static_cast<std::int64_t>(response->statusCode));
    if (!response->url.empty()) message.set("url", response->url);
    message.set("headers", copyHeaderFields(*response));
  }
  if (includeData && data) message.set("data", *data);
  return message;
}

Dictionary OndrelHttpPlugin::handleError(const std::optional<Response>& response,
                                         const Error& error) {
  Dictionary message;
  const bool aborted = error.domain == http::kURLErrorDomain && error.code == http::ErrorCancelled;
  if (aborted) {
    message.set("status", -8);
    message.set("error", "Request was aborted");
  }
  if (response) {
    if (!aborted) message.set("status", static_cast<std::int64_t>(response->statusCode));
    if (!response->url.empty()) message.set("url", response->url);
    message.set("headers", copyHeaderFields(*response));
    if (!aborted) {
      if (error.bodyText) {
        message.set("error", *error.bodyText);
      } else if (error.domain == http::kURLErrorDomain) {
        // The transfer failed after the response began (a read timeout, a body beyond the
        // limit): say why, or the answer would carry a success status and no reason.
        message.set("error", error.localizedDescription);
      }
    }
  } else if (!aborted) {
    message.set("status", getStatusCode(error));
    message.set("error", error.localizedDescription);
  }
  return message;
}

}  // namespace odl
