/*
 * Answers a page's HTTP commands: each request action reads its positional arguments into a
 * RequestSpec, and run() turns that into a session, a task and a later answer. Argument problems
 * are answered at once, before a session is made. The success and failure handlers share a
 * RequestContext; they take the request out of reqDict_, send the result and then invalidate the
 * session. Trust policy and client credential sit in auth_ behind a mutex and are read when a
 * challenge arrives, so a mode change also reaches requests already running. Uploads and downloads
 * resolve their paths through FileAccess before they start.
 */
#include "plugins/http/OndrelHttpPlugin.h"

#include <filesystem>

#include "base/AsciiCase.h"
#include "base/Base64.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPluginResult.h"
#include "platform/URL.h"
#include "plugins/file/FileAccess.h"
#include "plugins/file/ODLFile.h"
#include "plugins/http/RawAndTextSerializers.h"
#include "plugins/http/SDNetworkActivityIndicator.h"

namespace odl {

using http::HTTPSession;
using http::Response;

ODL_REGISTER_CLASS(OndrelHttpPlugin)

namespace {

// Declared ahead because Arguments::headers() calls it, while its definition needs the header
// helpers further down.
Expected<void> checkHeaders(const Dictionary& headers);

// Reads the arguments of a command position by position. Every position is required;
// the first missing or mistyped one is remembered as a clear message, which `checked()`
// gives once every position has been read.
class Arguments {
 public:
  explicit Arguments(const ODLInvokedUrlCommand& command) : args_(command.arguments()) {}

  // Lets an action hold back checks that build on several arguments until each of them has been
  // read with the right type.
  bool ok() const { return !firstProblem_; }
  [[nodiscard]] Expected<void> checked() const {
    if (firstProblem_) return odl::fail(*firstProblem_);
    return succeeded();
  }

  // Gives a pointer into the argument array, or null once the gap is recorded. A position holding
  // a JSON null counts as present; only an index past the end is missing.
  const Value* any(std::size_t index, const char* name) {
    if (index < args_.size()) return &args_[index];
    fail(index, name, "is missing");
    return nullptr;
  }
  // A wrong type gives an empty string and records the problem, so an action can read on and test
  // once at the end. The second test of v separates a mistyped argument from a missing one, which
  // any() has already reported.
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
    // Requests and abort() both read identifiers here, so a page that numbers its requests gets
    // the same text key when starting one and when aborting it.
    if (v && v->isNumber()) return http::shortestNumberText(v->asDouble());
    if (v) fail(index, name, "must be a string");
    return {};
  }
  // The zero given for a bad argument goes nowhere: the actions stop at checked() before they run
  // anything.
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
  // Gives a copy, empty after a problem, so headers() can check the result without a null test.
  Dictionary dictionary(std::size_t index, const char* name) {
    const Value* v = any(index, name);
    if (v && v->isDictionary()) return v->asDictionary();
    if (v) fail(index, name, "must be an object");
    return {};
  }
  // The request headers: an object whose names are tokens and whose values hold no line
  // break or NUL (anything else would let the page write its own lines on the wire).
  Dictionary headers(std::size_t index) {
    Dictionary out = dictionary(index, "headers");
    // A mistyped argument arrives here as an empty dictionary and passes; the type problem
    // recorded before it is what gets reported.
    if (auto checked = checkHeaders(out); !checked) failWith(checked.error().message);
    return out;
  }
  std::vector<std::string> strings(std::size_t index, const char* name) {
    const Value* v = any(index, name);
    std::vector<std::string> out;
    if (v && v->isArray()) {
      for (const auto& element : v->asArray()) {
        // One element of another type rejects the whole list. Dropping just that element would
        // shift the later ones against the list they are paired with.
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
  // Positions count from zero: fail(2, "file path", "must be a string") gives "Argument 2 (file
  // path) must be a string".
  void fail(std::size_t index, const char* name, const char* problem) {
    failWith(strprintf("Argument %zu (%s) %s", index, name, problem));
  }
  void failWith(std::string message) {
    if (!firstProblem_) firstProblem_ = std::move(message);
  }

 private:
  // Refers to the command's own array, so this object and the pointers from any() are valid only
  // while the command lives.
  const Array& args_;
  std::optional<std::string> firstProblem_;
};

// checkHeaders() and setRequestHeaders() both take their text from here, so what was checked is
// what is sent. Integers are printed from their own kind because a double would lose digits:
// 9007199254740993 would turn into 9007199254740992.
std::string headerValueText(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  if (value.isNumber()) {
    if (value.kind() == Value::Kind::Double) return http::shortestNumberText(value.asDouble());
    return value.kind() == Value::Kind::UInt ? std::to_string(value.asUInt())
                                             : std::to_string(value.asInt());
  }
  return {};
}

// Null, arrays and objects have no header text. The check and the sending both skip them through
// this one test, so the two must keep using it together.
bool isHeaderValue(const Value& value) {
  return value.isString() || value.isBool() || value.isNumber();
}

// Whether every header of the page can be sent; the error names the first that cannot (a
// name that is not a token, a value with a line break or NUL).
Expected<void> checkHeaders(const Dictionary& headers) {
  for (const auto& [name, value] : headers) {
    if (!isHeaderValue(value)) continue;
    if (auto checked = http::checkHeaderField(name, headerValueText(value)); !checked) {
      return checked;
    }
  }
  return succeeded();
}

ODLPluginResult errorResult(Dictionary message) {
  return ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_ERROR,
                                                              std::move(message));
}

// The multipart parts of a "multipart" request: four parallel arrays.
struct MultipartPart {
  Bytes bytes;
  // Absent for a plain form field; startTask() chooses between a file part and a field by this.
  std::optional<std::string> fileName;
  std::string name;
  // Empty when the page gave null, which is accepted only for a part without a file name.
  std::string type;
};

// Index i of the four arrays describes one part. The first malformed part ends the reading, so the
// caller gets either the complete list or an error, and no partial form.
Expected<std::vector<MultipartPart>> readMultipartData(const Value& data) {
  const Value* buffers = data.get("buffers");
  const Value* fileNames = data.get("fileNames");
  const Value* names = data.get("names");
  const Value* types = data.get("types");
  if (!buffers || !fileNames || !names || !types || !buffers->isArray() || !fileNames->isArray() ||
      !names->isArray() || !types->isArray()) {
    return fail(
        "The data of a multipart request needs the arrays \"buffers\", \"fileNames\", "
        "\"names\" and \"types\"");
  }
  // The loop below indexes four arrays with one counter, so their lengths must agree first. Four
  // empty arrays pass and give a form without parts.
  const std::size_t count = buffers->asArray().size();
  if (fileNames->asArray().size() != count || names->asArray().size() != count ||
      types->asArray().size() != count) {
    return fail("The arrays of a multipart request must have the same length");
  }
  std::vector<MultipartPart> parts;
  for (std::size_t i = 0; i < count; ++i) {
    const Value& buffer = buffers->asArray()[i];
    const Value& fileName = fileNames->asArray()[i];
    const Value& name = names->asArray()[i];
    const Value& type = types->asArray()[i];
    // A buffer of the wrong type and text that does not decode both end as an empty optional, so
    // one test below covers them.
    auto bytes = buffer.isString() ? base64Decode(buffer.asString()) : std::nullopt;
    // A file needs a type, a field does not: file name "a.png" with a null type is malformed,
    // while a null file name with a null type passes.
    if (!bytes || !name.isString() || !(fileName.isNull() || fileName.isString()) ||
        !(type.isString() || (type.isNull() && fileName.isNull()))) {
      return fail(strprintf("Part %zu of the multipart request is malformed", i));
    }
    const auto fileNameText =
        fileName.isString() ? std::optional<std::string>(fileName.asString()) : std::nullopt;
    // Name and file name go into the part's own header, so they are judged here, while the part's
    // index can still be named in the answer. The disposition text itself is not kept.
    const auto disposition = http::formDataDisposition(name.asString(), fileNameText);
    if (!disposition || !http::isSafeHeaderValue(type.asString())) {
      const std::string problem =
          disposition ? "The part type contains a line break or NUL" : disposition.error().message;
      return fail(strprintf("Part %zu of the multipart request: %s", i, problem.c_str()));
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
  // The flag is shared because copying a std::function copies the lambda, and each copy has to see
  // that the action already ran.
  auto done = std::make_shared<bool>(false);
  return [done, action = std::move(action)] {
    if (*done) return;
    *done = true;
    action();
  };
}

}  // namespace

// One request as the page asked for it, filled by an action and then read by newSession(), run()
// and startTask(). The kind decides which fields count: data, serializer and multipart for Data,
// the file lists for Upload, destination for Download.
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
  // Parallel to each other and to resolvedFiles: index i is the same file in all three.
  std::vector<std::string> filePaths, partNames;
  std::vector<std::filesystem::path> resolvedFiles;  // filePaths inside the app's folders
  // Set only after FileAccess has granted writing, and already in resolved form.
  std::string destination;
  // Filled only for the "multipart" serializer; the form is then built from this and not from
  // data.
  std::vector<MultipartPart> multipart;
};

OndrelHttpPlugin::OndrelHttpPlugin() {
  registerAction("post", &OndrelHttpPlugin::post);
  registerAction("put", &OndrelHttpPlugin::put);
  registerAction("patch", &OndrelHttpPlugin::patch);
  registerAction("get", &OndrelHttpPlugin::get);
  // The word delete is reserved in C++, so the action of that name maps to delete_.
  registerAction("delete", &OndrelHttpPlugin::delete_);
  registerAction("head", &OndrelHttpPlugin::head);
  registerAction("options", &OndrelHttpPlugin::options);
  registerAction("uploadFiles", &OndrelHttpPlugin::uploadFiles);
  registerAction("downloadFile", &OndrelHttpPlugin::downloadFile);
  registerAction("abort", &OndrelHttpPlugin::abort);
  registerAction("setServerTrustMode", &OndrelHttpPlugin::setServerTrustMode);
  registerAction("setClientAuthMode", &OndrelHttpPlugin::setClientAuthMode);
}

// Covers an object destroyed without dispose(). After a dispose() client_ is still set, so
// shutdown() has to bear being called twice.
OndrelHttpPlugin::~OndrelHttpPlugin() {
  if (client_) client_->shutdown();
}

void OndrelHttpPlugin::pluginInitialize() {
  auto policy = std::make_shared<http::ServerTrustPolicy>();
  policy->pinnedCertificates = http::bundleCertificates();
  // The certificates were loaded before this point, so the lock is held only for the swap.
  // Policies are replaced whole and not edited in place, which lets a challenge that already took
  // the old pointer finish with a consistent policy.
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

// Made on first use and then shared by the sessions of this plugin.
std::shared_ptr<http::HTTPClient> OndrelHttpPlugin::client() {
  if (!client_) client_ = http::HTTPClient::create();
  return client_;
}

// Falls back to the default policy while none is set, so callers can dereference the result. The
// returned pointer holds its own share and stays valid after the lock is released and the mode
// changes.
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
  // POST, PUT and PATCH share one layout: data at index 1 and serializer at index 2 push the
  // headers to index 3.
  executeRequestWithData(c, "POST");
}
void OndrelHttpPlugin::put(const ODLInvokedUrlCommand& c) {
  executeRequestWithData(c, "PUT");
}
void OndrelHttpPlugin::patch(const ODLInvokedUrlCommand& c) {
  executeRequestWithData(c, "PATCH");
}
void OndrelHttpPlugin::get(const ODLInvokedUrlCommand& c) {
  // GET, DELETE, HEAD and OPTIONS carry neither data nor serializer, so their headers sit at index
  // 1 and the request id at 6 instead of 8.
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

// True means the answer has gone out and the action must return; going on would answer the same
// command twice.
bool OndrelHttpPlugin::answeredArgumentProblem(const ODLInvokedUrlCommand& command,
                                               const Expected<void>& checked) {
  if (checked) return false;
  answerArgumentError(command, checked.error().message);
  return true;
}

void OndrelHttpPlugin::answerArgumentError(const ODLInvokedUrlCommand& command,
                                           const std::string& message) {
  // A request that never started reports -1, the number getStatusCode() also gives for errors it
  // has no separate code for.
  sendResult(errorResult(Dictionary{{"status", -1}, {"error", message}}), command.callbackId());
}

void OndrelHttpPlugin::executeRequestWithData(const ODLInvokedUrlCommand& command,
                                              const std::string& method) {
  Arguments args(command);
  RequestSpec plan;
  plan.kind = RequestSpec::Kind::Data;
  plan.method = method;
  plan.url = args.string(0, "url");
  // No type check here, because what is acceptable depends on the serializer, which is read next.
  if (const Value* data = args.any(1, "data")) plan.data = *data;
  plan.serializer = args.string(2, "serializer");
  plan.headers = args.headers(3);
  args.any(4, "connect timeout");
  plan.readTimeout = args.number(5, "read timeout");
  plan.followRedirects = args.boolean(6, "follow redirect");
  plan.responseType = args.string(7, "response type");
  plan.reqId = args.identifier(8, "request id");
  // Skipped once an argument has failed, so the page hears about the first problem and not about
  // data that was never going to be used.
  if (args.ok() && plan.serializer == "multipart") {
    if (auto parts = readMultipartData(plan.data)) {
      plan.multipart = std::move(*parts);
    } else {
      args.fail(1, "data", "is not multipart data");
      return answerArgumentError(command, parts.error().message);
    }
  }
  if (answeredArgumentProblem(command, args.checked())) return;
  run(command, plan);
}

void OndrelHttpPlugin::executeRequestWithoutData(const ODLInvokedUrlCommand& command,
                                                 const std::string& method) {
  Arguments args(command);
  RequestSpec plan;
  plan.kind = RequestSpec::Kind::NoData;
  plan.method = method;
  plan.url = args.string(0, "url");
  plan.headers = args.headers(1);
  args.any(2, "connect timeout");
  plan.readTimeout = args.number(3, "read timeout");
  plan.followRedirects = args.boolean(4, "follow redirect");
  plan.responseType = args.string(5, "response type");
  plan.reqId = args.identifier(6, "request id");
  if (answeredArgumentProblem(command, args.checked())) return;
  run(command, plan);
}

// Stops before anything is sent if any part is unusable: the arguments are checked first, then
// each path is resolved, and one refused file ends the whole upload.
void OndrelHttpPlugin::uploadFiles(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  RequestSpec plan;
  plan.kind = RequestSpec::Kind::Upload;
  plan.method = "POST";
  plan.url = args.string(0, "url");
  plan.headers = args.headers(1);
  plan.filePaths = args.strings(2, "file URLs");
  plan.partNames = args.strings(3, "part names");
  args.any(4, "connect timeout");
  plan.readTimeout = args.number(5, "read timeout");
  plan.followRedirects = args.boolean(6, "follow redirect");
  plan.responseType = args.string(7, "response type");
  plan.reqId = args.identifier(8, "request id");
  // startTask() indexes both lists with one counter, so a shorter list of names would be read past
  // its end. Two files with one name are refused here.
  if (args.ok() && plan.filePaths.size() != plan.partNames.size()) {
    args.fail(3, "part names", "must hold one name per file");
  }
  for (const auto& name : plan.partNames) {
    // Tested early so that a bad part name is answered as an argument problem. The file names are
    // not known yet; startTask() derives them from the URLs.
    const auto disposition = http::formDataDisposition(name, std::string());
    if (!disposition) args.failWith(disposition.error().message);
  }
  if (answeredArgumentProblem(command, args.checked())) return;
  // Built once, so the files of one upload are all judged by the same settings.
  const auto access = fileAccess();
  for (const auto& fileURL : plan.filePaths) {
    // Only files of the application's folders (and the photo library) leave the machine.
    const auto resolved = access.resolve(fileURL, FileAccess::Mode::Read);
    if (!resolved) {
      return answerArgumentError(command,
                                 "Cannot upload " + fileURL + ": " + resolved.error().message);
    }
    plan.resolvedFiles.push_back(*resolved);
  }
  run(command, plan);
}

// Settings are asked for on each call, so a download or upload sees the current ones. Without a
// delegate the rules are built from empty settings.
FileAccess OndrelHttpPlugin::fileAccess() {
  const auto delegate = commandDelegate();
  return FileAccess::forApplication(delegate ? delegate->settings() : Dictionary());
}

// Takes no response type, since the body goes to a file and newSession() picks a fixed serializer
// for this kind. The form of the target is checked first, its permission second.
void OndrelHttpPlugin::downloadFile(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  RequestSpec plan;
  plan.kind = RequestSpec::Kind::Download;
  plan.method = "GET";
  plan.url = args.string(0, "url");
  plan.headers = args.headers(1);
  const std::string target = args.string(2, "file path");
  args.any(3, "connect timeout");
  plan.readTimeout = args.number(4, "read timeout");
  plan.followRedirects = args.boolean(5, "follow redirect");
  plan.reqId = args.identifier(6, "request id");
  const bool fileURL = target.rfind("file://", 0) == 0;
  if (args.ok() && !std::filesystem::path(fileURL ? target.substr(7) : target).is_absolute()) {
    args.fail(2, "file path", "must be an absolute path or a file:// URL");
  }
  if (answeredArgumentProblem(command, args.checked())) return;
  // Downloads are written only inside the application's writable folders.
  const auto resolved = fileAccess().resolve(target, FileAccess::Mode::Write);
  if (!resolved) {
    return answerArgumentError(command, "Cannot write " + target + ": " + resolved.error().message);
  }
  plan.destination = resolved->string();
  run(command, plan);
}

void OndrelHttpPlugin::abort(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  const std::string reqId = args.identifier(0, "request id");
  if (answeredArgumentProblem(command, args.checked())) return;
  bool aborted = false;
  // The entry is not erased here. The request's own handler removes it and sends that request's
  // separate answer, where handleError() gives a cancelled one the status -8.
  if (const auto it = reqDict_.find(reqId); it != reqDict_.end() && !it->second->isCompleted()) {
    it->second->cancel();
    aborted = true;
  }
  // An unknown or already finished identifier is no error: the answer is OK with "aborted" false.
  sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                  Dictionary{{"aborted", aborted}}),
             command.callbackId());
}

void OndrelHttpPlugin::setServerTrustMode(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  const std::string mode = args.string(0, "mode");
  if (answeredArgumentProblem(command, args.checked())) return;
  std::shared_ptr<const http::ServerTrustPolicy> policy;
  if (mode == "default" || mode == "legacy") {
    // Filled through a non-const pointer and const once published, since challenge hooks may then
    // be reading it.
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

// Arguments after the mode are read only in the branch that needs them, so "none" can come with
// the mode alone.
void OndrelHttpPlugin::setClientAuthMode(const ODLInvokedUrlCommand& command) {
  Arguments args(command);
  const std::string mode = args.string(0, "mode");
  if (answeredArgumentProblem(command, args.checked())) return;
  if (mode == "none") {
    std::lock_guard lock(auth_->mutex);
    // Gives up only this share; a challenge answer that already holds the credential keeps it
    // alive.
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
  // A null pkcs12 means the position was missing, which any() has recorded. The check on the next
  // line therefore returns before the pointer is dereferenced for the import.
  if (pkcs12 && !pkcs12->isBytes()) args.fail(2, "PKCS#12 data", "must be an ArrayBuffer");
  if (answeredArgumentProblem(command, args.checked())) return;
  auto credential = http::ClientCredential::importPKCS12(pkcs12->asBytes(), passphrase);
  if (!credential) {
    // The earlier credential stays in place.
    return sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_ERROR),
                      command.callbackId());
  }
  {
    // Only the swap happens under the lock. The import ran before it, so slow or failing data does
    // not hold up a challenge.
    std::lock_guard lock(auth_->mutex);
    auth_->credential = std::move(*credential);
  }
  sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
}

// ---- request plumbing ----

bool OndrelHttpPlugin::setRequestSerializer(const std::string& name, HTTPSession& manager) {
  // Other names end in the last branch without an error. "multipart" belongs there too, because
  // startTask() builds the form itself and needs no serializer for the data.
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
  // "json" is delivered as text, so no JSON is parsed on this side. Types not named here, an empty
  // one included, come back as binary.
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
  // Under certificate pinning a redirect never leaves https: an unencrypted hop would
  // carry the request past the pinned certificates.
  const bool pinned = securityPolicy()->pinningMode == http::PinningMode::Certificate;
  // Not following wins even under pinning. The choice is fixed when the session is made, unlike
  // the trust policy, which is read again for each challenge.
  manager.setRedirectPolicy(!follow  ? http::RedirectPolicy::Stop
                            : pinned ? http::RedirectPolicy::FollowSecureOnly
                                     : http::RedirectPolicy::Follow);
}

void OndrelHttpPlugin::setupAuthChallengeBlock(HTTPSession& manager) {
  // The hook captures a copy of auth_ and nothing of the plugin, so it can run without touching
  // the plugin object.
  manager.setAuthenticationChallengeHook(
      [auth = auth_](const http::AuthenticationChallenge& challenge) {
        std::shared_ptr<const http::ServerTrustPolicy> policy;
        std::shared_ptr<const http::ClientCredential> credential;
        {
          // Both pointers are copied out and used after the lock is released, so judging a
          // certificate does not block a mode change.
          std::lock_guard lock(auth->mutex);
          policy = auth->policy;
          credential = auth->credential;
        }
        if (challenge.kind == http::AuthenticationChallenge::Kind::ServerTrust) {
          return http::answerServerTrust(
              policy ? *policy : *http::ServerTrustPolicy::defaultPolicy(), challenge);
        }
        // Reached by challenges that are not about server trust; without a credential the answer
        // keeps its default values.
        if (credential) {
          return http::AuthenticationChallengeAnswer{http::AuthChallengeDisposition::UseCredential,
                                                     credential};
        }
        return http::AuthenticationChallengeAnswer{};
      });
}

void OndrelHttpPlugin::addRequest(const std::string& reqId,
                                  const std::shared_ptr<http::Task>& task) {
  // A null task is not stored, so abort() can call through the pointers it finds.
  if (task) reqDict_[reqId] = task;
}

void OndrelHttpPlugin::removeRequest(const std::string& reqId, const http::Task* task) {
  // A newer request that reused the identifier stays abortable.
  const auto it = reqDict_.find(reqId);
  // If requests A and B both used the id "5", the map holds B; when A ends, the pointers differ
  // and B's entry stays. A null task skips that comparison and removes whatever the id names.
  if (it != reqDict_.end() && (task == nullptr || it->second.get() == task)) reqDict_.erase(it);
}

// Makes one session per request over the shared client. The order matters: headers and timeout are
// written into the request serializer, so it must be installed before them, and replacing it
// afterwards would lose both.
std::shared_ptr<HTTPSession> OndrelHttpPlugin::newSession(const RequestSpec& plan) {
  auto manager = HTTPSession::create(client());
  if (plan.kind == RequestSpec::Kind::Data) {
    setRequestSerializer(plan.serializer, *manager);
  } else {
    manager->setRequestSerializer(http::RequestSerializer::serializer());
  }
  // Every request, uploads included, is judged by the trust mode the page chose.
  setupAuthChallengeBlock(*manager);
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

// What the completion handlers of one request need to answer it.
struct OndrelHttpPlugin::RequestContext {
  // Weak, so a running request does not keep the plugin alive; once it is gone the handlers return
  // without an answer.
  std::weak_ptr<ODLPlugin> plugin;
  // Held here so that the session outlasts run() and the handlers can end it.
  std::shared_ptr<HTTPSession> manager;
  std::optional<std::string> callbackId;
  std::string reqId;
  bool isHead = false;
  bool isDownload = false;
  std::string destination;
  std::function<void()> stopActivity;
  // Set once startTask() has returned. Weak, so that task and context do not keep each other alive
  // through the handlers.
  std::weak_ptr<http::Task> task;
  // uploadFiles: a file could not be added, so the request was never sent.
  bool partFailed = false;
};

void OndrelHttpPlugin::run(const ODLInvokedUrlCommand& command, const RequestSpec& plan) {
  // Filled before the task starts, because the handlers are given this same object and read it
  // when the transfer ends.
  auto context = std::make_shared<RequestContext>();
  context->plugin = weak_from_this();
  context->manager = newSession(plan);
  context->callbackId = command.callbackId();
  context->reqId = plan.reqId;
  context->isHead = plan.method == "HEAD";
  context->isDownload = plan.kind == RequestSpec::Kind::Download;
  context->destination = plan.destination;
  auto& indicator = SDNetworkActivityIndicator::sharedActivityIndicator();
  indicator.startActivity();
  // Pairs the start above with a single stop. The captured reference names the shared indicator
  // and no local copy, so it stays valid after run() returns.
  context->stopActivity = onceOnly([&indicator] { indicator.stopActivity(); });

  auto task = startTask(plan, context, successHandler(context), failureHandler(context));
  // These two steps have to come before a handler runs: the handlers find their entry through the
  // task, and an entry added after its handler had finished would stay in the map.
  context->task = task;
  addRequest(plan.reqId, task);
}

HTTPSession::Success OndrelHttpPlugin::successHandler(std::shared_ptr<RequestContext> context) {
  return [context](const std::optional<Response>& response, std::optional<Value> object) {
    // Locking keeps the plugin alive for the length of the handler. The static cast holds because
    // run() stored this very object.
    auto self = std::static_pointer_cast<OndrelHttpPlugin>(context->plugin.lock());
    if (!self) return;
    // Done before the answer goes out, so a page that reuses the identifier on receiving it does
    // not meet the old entry.
    self->removeRequest(context->reqId, context->task.lock().get());
    // A HEAD answer has no body and a download's body is in the file, so neither message carries
    // "data".
    Dictionary message =
        handleSuccess(response, std::move(object), !context->isHead && !context->isDownload);
    if (context->isDownload) self->addFileEntry(context->destination, message);
    self->sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                          std::move(message)),
                     context->callbackId);
    context->stopActivity();
    // newSession() made this session for one request, so ending it touches no other request.
    context->manager->invalidateSessionCancelingTasks(true);
  };
}

HTTPSession::Failure OndrelHttpPlugin::failureHandler(std::shared_ptr<RequestContext> context) {
  return [context](const std::optional<Response>& response, const http::Error& error) {
    auto self = std::static_pointer_cast<OndrelHttpPlugin>(context->plugin.lock());
    if (!self) return;
    self->removeRequest(context->reqId, context->task.lock().get());
    Dictionary message;
    // Tested first, since the refused form also arrives as an error and would otherwise be
    // described by the branches below.
    if (context->partFailed) {
      message = Dictionary{{"status", 500}, {"error", "Could not add file to post body."}};
    } else if (context->isDownload) {
      message = downloadFailure(response, error);
    } else {
      message = handleError(response, error);
    }
    self->sendResult(errorResult(std::move(message)), context->callbackId);
    context->stopActivity();
    context->manager->invalidateSessionCancelingTasks(true);
  };
}

// Adds what it can: with no delegate, no file plugin or no entry for the path, the message goes
// out without "file" and the download still counts as a success.
void OndrelHttpPlugin::addFileEntry(const std::string& path, Dictionary& message) {
  auto delegate = commandDelegate();
  auto filePlugin =
      delegate ? std::dynamic_pointer_cast<ODLFile>(delegate->getCommandInstance("File")) : nullptr;
  if (!filePlugin) return;
  if (auto entry = filePlugin->getDirectoryEntry(path, false))
    message.set("file", std::move(*entry));
}

// The two local file errors report status 500 although no server sent it. Others take status, url
// and headers from handleError() and then get a general text, so a 404 keeps its 404 but not the
// server's body as "error".
Dictionary OndrelHttpPlugin::downloadFailure(const std::optional<Response>& response,
                                             const http::Error& error) {
  if (error.code == http::ErrorCannotCreateFile) {
    return Dictionary{{"status", 500},
                      {"error", error.localizedDescription.empty()
                                    ? std::string("Could not create path to save downloaded file")
                                    : "Could not create path to save downloaded file: " +
                                          error.localizedDescription}};
  }
  if (error.code == http::ErrorCannotWriteToFile) {
    return Dictionary{{"status", 500},
                      {"error", "Could not write the data to the given filePath."}};
  }
  Dictionary message = handleError(response, error);
  message.set("error", "There was an error downloading the file");
  return message;
}

// The form builders capture plan and context by reference, and plan is a local of the action.
// multipartTask() must therefore run them before it returns; a builder kept for later would read a
// dead object.
std::shared_ptr<http::Task> OndrelHttpPlugin::startTask(
    const RequestSpec& plan, const std::shared_ptr<RequestContext>& context,
    HTTPSession::Success success, HTTPSession::Failure failure) {
  HTTPSession& manager = *context->manager;
  switch (plan.kind) {
    case RequestSpec::Kind::Data:
      if (plan.serializer != "multipart") {
        return manager.dataTask(plan.method, plan.url, plan.data, success, failure);
      }
      // The data argument is an empty Value because readMultipartData() has already decoded the
      // page's data into plan.multipart.
      return manager.multipartTask(
          plan.method, plan.url, Value(),
          [&plan](http::MultipartFormData& form) {
            // A refused part is the form's refusal: the request is not sent.
            for (const auto& part : plan.multipart) {
              // An empty file name still makes a file part; only a null from the page makes a
              // plain field.
              if (part.fileName) {
                (void)form.appendPartWithFileData(part.bytes, part.name, *part.fileName, part.type);
              } else {
                (void)form.appendPartWithFormData(part.bytes, part.name);
              }
            }
          },
          success, failure);
    case RequestSpec::Kind::NoData:
      return manager.dataTask(plan.method, plan.url, Value(), success, failure);
    case RequestSpec::Kind::Upload:
      // A file that cannot be added refuses the whole form: the request is not sent and
      // the failure handler answers once, with the fixed text.
      return manager.multipartTask(
          "POST", plan.url, Value(),
          [&plan, &context](http::MultipartFormData& form) {
            for (std::size_t i = 0; i < plan.filePaths.size(); ++i) {
              // Named after the page's URL, read from the resolved file.
              const auto named = URL::parse(plan.filePaths[i]);
              // A URL ending in /a.png is sent as "a.png" with the type for png, even when a link
              // led to a file of another name. A URL that does not parse gives an empty name.
              const std::string fileName = named ? named->lastPathComponent() : std::string();
              const std::string type =
                  http::mimeTypeForExtension(named ? named->pathExtension() : std::string());
              const auto source = URL::fileURLWithPath(plan.resolvedFiles[i].string());
              if (!form.appendPartWithFileURL(source.absoluteString(), plan.partNames[i], fileName,
                                              type)) {
                // The loop goes on, but one refusal decides: the flag is not reset by later files.
                context->partFailed = true;
              }
            }
          },
          success, failure);
    case RequestSpec::Kind::Download:
      return manager.downloadTask(plan.url, plan.destination, success, failure);
  }
  // Each kind returns above. This covers a value outside the enum, and addRequest() ignores the
  // null.
  return nullptr;
}

// ---- answers ----

int OndrelHttpPlugin::getStatusCode(const http::Error& error) {
  // The codes are looked up only within the URL error domain, as the same number may mean
  // something else in another. The results are negative, so they cannot be taken for an HTTP
  // status.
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
  // Two "Set-Cookie" fields "a" and "b" become "a, b". "X-Id: 1" followed by "x-id: 2" stays two
  // entries here, and the lowercased write below leaves "x-id" as "2".
  for (const auto& [name, value] : response.headers) {
    const std::string& fieldName = name;  // a lambda may not capture a structured binding
    auto it = std::find_if(joined.begin(), joined.end(),
                           [&](const auto& field) { return field.first == fieldName; });
    if (it == joined.end()) {
      joined.emplace_back(name, value);
    } else {
      it->second += ", " + value;
    }
  }
  Dictionary headers;
  for (auto& [name, value] : joined) headers.set(asciiLowercase(name), std::move(value));
  return headers;
}

Dictionary OndrelHttpPlugin::handleSuccess(const std::optional<Response>& response,
                                           std::optional<Value> data, bool includeData) {
  // Absent pieces are left out instead of being sent as null: no response means no status, url or
  // headers, and an empty url is dropped.
  Dictionary message;
  if (response) {
    message.set("status", static_cast<std::int64_t>(response->statusCode));
    if (!response->url.empty()) message.set("url", response->url);
    message.set("headers", copyHeaderFields(*response));
  }
  if (includeData && data) message.set("data", std::move(*data));
  return message;
}

// An abort outranks the rest, then comes the response, then the transport error. A 404 with the
// body "gone" gives status 404 and error "gone"; a timeout before any response gives -4 and its
// description; an abort after the headers gives -8 but keeps url and headers.
Dictionary OndrelHttpPlugin::handleError(const std::optional<Response>& response,
                                         const http::Error& error) {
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
      // The server's own text, when there is one, is preferred to the local description.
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
