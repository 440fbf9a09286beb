/*
 * Uploads and downloads files for the page and answers on the callback of the command that began
 * the transfer. Arguments are checked first; then start registers a delegate under its object id
 * and hands the request to the HTTP client, whose hooks feed progress and finally didFinish.
 * Downloads go through a sink that separates the target file from error bodies. Copies from file
 * URLs skip the client and the registry but end in the same didFinish. Cancelling marks the
 * delegate, and that mark keeps late callbacks from answering a second time.
 */
#include "plugins/file/ODLFileTransfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPluginResult.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "plugins/file/ODLFile.h"
#include "plugins/file/ODLFileTransferRequest.h"
#include "plugins/file/ODLLocalFilesystem.h"

namespace odl {

ODL_REGISTER_CLASS(ODLFileTransfer)

namespace {

namespace fs = std::filesystem;

// Failures met while writing the target file; the description is the message sent.
constexpr const char* kTransferErrorDomain = "ODLFileTransferErrorDomain";
// Bodies of non-2xx download answers are kept (for the error object) up to this size.
constexpr std::size_t kMaxErrorBodySize = 1024 * 1024;

// The domain set here is what didFinish looks for: it sends such errors down the
// cancelTransferWithError path with their text, instead of reporting a connection error.
http::Error transferError(std::string message) {
  http::Error error = http::Error::make(FILE_NOT_FOUND_ERR, std::move(message));
  error.domain = kTransferErrorDomain;
  return error;
}

bool isSuccess(long status) {
  return status >= 200 && status < 300;
}

std::optional<std::string> utf8Text(const Bytes& bytes) {
  if (!isValidUtf8(bytes)) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

// UTF-8, or ISO Latin-1 when the bytes are not UTF-8.
std::string bodyText(const Bytes& bytes) {
  // Latin-1 gives every byte a character, so the fallback yields text for any input.
  if (auto text = utf8Text(bytes)) return *text;
  return latin1ToUtf8(bytes);
}

// Percent-encodes the characters a URL fragment may not hold.
std::string percentEncodeFragment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // "%" and "#" are not in the allowed set, so text that already holds escapes is escaped again:
    // "%20" becomes "%2520". ":" and "/" pass, which keeps a scheme and its path readable as a
    // URL.
    const bool allowed = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                         (byte >= '0' && byte <= '9') ||
                         std::string_view("-._~!$&'()*+,;=:@/?").find(ch) != std::string_view::npos;
    if (allowed) {
      out += ch;
    } else {
      out += '%';
      // High half first: a blank, 0x20, becomes "%20".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::optional<URL> parseAbsoluteURL(const std::string& text) {
  auto url = URL::parse(text);
  // Relative references parse too, but without a scheme there is no server to send to.
  if (!url || !url->hasScheme()) return std::nullopt;
  return url;
}

Dictionary headerDictionary(const http::Headers& headers) {
  Dictionary result;
  for (const auto& [name, value] : headers) {
    // A repeated header name is folded into one comma-separated value, since a dictionary holds a
    // single value per key.
    if (auto* existing = result.find(name)) {
      *existing = Value(existing->asString() + ", " + value);
    } else {
      result.set(name, value);
    }
  }
  return result;
}

http::AuthenticationChallengeHook trustAllHostsHook() {
  return [](const http::AuthenticationChallenge& challenge) {
    http::AuthenticationChallengeAnswer answer;
    // Only the server-trust question is answered here; other kinds of challenge get the answer
    // object's default.
    if (challenge.kind == http::AuthenticationChallenge::Kind::ServerTrust) {
      answer.disposition = http::AuthChallengeDisposition::UseCredential;
    }
    return answer;
  };
}

// The body of a download: the target file (through a temporary file renamed into place on
// success) for a 2xx answer, memory (bounded) for any other answer. The client calls
// open/write/finish on its worker thread; discard() comes from the thread that cancels the
// transfer, so every member is guarded by one mutex.
class DownloadSink : public http::ResponseSink {
 public:
  // Without a target path, a 2xx answer fails in open, while other answers can still be collected
  // in memory.
  explicit DownloadSink(std::optional<fs::path> targetPath) : targetPath_(std::move(targetPath)) {}

  // Removes the partial file at once, so a cancelled download leaves nothing behind even
  // while the client has not yet noticed the cancellation; later data are dropped.
  void discard() {
    std::lock_guard lock(mutex_);
    // The flag outlives the file: without it, a later open on the worker thread would create a new
    // partial file after the cancellation.
    discarded_ = true;
    if (file_) {
      file_->finish(false);
      file_.reset();
    }
  }

  std::optional<http::Error> open(const http::Response& response) override {
    std::lock_guard lock(mutex_);
    // Starts from nothing on each call, so data of an earlier answer cannot mix with this one.
    file_.reset();
    errorBody_.clear();
    // Returning no error with no file open is deliberate. For a non-2xx answer it makes write
    // collect the body in memory; after discard it makes write drop the data.
    if (discarded_ || !isSuccess(response.statusCode)) return std::nullopt;
    if (!targetPath_) return transferError("Could not create target file");
    file_ = std::make_unique<http::FileSink>(*targetPath_);
    if (auto error = file_->open(response)) {
      file_.reset();
      // This is the one failure whose cause is passed on to the page; other failures to open get a
      // fixed text.
      if (error->code == http::ErrorCannotCreateFile) {
        return transferError(error->localizedDescription.empty()
                                 ? std::string("Could not create path to save downloaded file")
                                 : "Could not create path to save downloaded file: " +
                                       error->localizedDescription);
      }
      return transferError("Could not open target file for writing");
    }
    log(strprintf("%s [Line %d] Streaming to file %s", __func__, __LINE__, targetPath_->c_str()));
    return std::nullopt;
  }

  std::optional<http::Error> write(const std::uint8_t* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    // Dropped data count as written: the cancelling side has already dealt with the transfer, so
    // no second error is raised here.
    if (discarded_) return std::nullopt;
    if (file_) {
      if (auto error = file_->write(data, size)) {
        return transferError("Could not write to target file: " + error->localizedDescription);
      }
      return std::nullopt;
    }
    // The inner minimum keeps the unsigned subtraction from wrapping. With 1,048,000 bytes held,
    // 576 remain, so a piece of 4096 bytes adds 576 and the rest is ignored without failing the
    // transfer.
    const auto room = kMaxErrorBodySize - std::min(kMaxErrorBodySize, errorBody_.size());
    errorBody_.insert(errorBody_.end(), data, data + std::min(room, size));
    return std::nullopt;
  }

  std::optional<http::Error> finish(bool success) override {
    std::lock_guard lock(mutex_);
    // No file means an error body, a discarded transfer or a failed open; written_ then keeps its
    // value and the completion reads errorBody instead.
    if (!file_) return std::nullopt;
    auto error = file_->finish(success);
    // Set only once the underlying file sink has finished without error, because a failure at that
    // last step means the target was not delivered.
    written_ = success && !error;
    if (error)
      return transferError("Could not write to target file: " + error->localizedDescription);
    return std::nullopt;
  }

  // Read on the main thread once the task has completed.
  bool fileWritten() const { return written_; }
  const Bytes& errorBody() const { return errorBody_; }

 private:
  std::mutex mutex_;
  bool discarded_ = false;
  std::optional<fs::path> targetPath_;
  std::unique_ptr<http::FileSink> file_;
  Bytes errorBody_;
  bool written_ = false;
};

// Streams the file at `from` into `sink` in bounded pieces.
std::optional<http::Error> copyInto(DownloadSink& sink, const fs::path& from) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path have become a FIFO since
  // the caller's regular-file check.
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return transferError("Could not read the source file");
  std::vector<std::uint8_t> buffer(1 << 20);
  std::optional<http::Error> error;
  for (;;) {
    const auto n = ::read(fd, buffer.data(), buffer.size());
    // A signal can interrupt the read before any data arrive; that is not a failure, so the same
    // read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = transferError("Could not read the source file");
    // Zero is the end of the file and leaves error empty; a negative count leaves with the error
    // set just above.
    if (n <= 0) break;
    // A successful write stores an empty error, so the value returned after the loop is that of
    // the last step.
    error = sink.write(buffer.data(), static_cast<std::size_t>(n));
    if (error) break;
  }
  ::close(fd);
  return error;
}

// Log lines are single lines: the error object is written as compact JSON.
void logTransferError(const Dictionary& error) {
  log("FileTransferError " + toJson(Value(error)).value_or("{}"));
}

ODLPluginResult errorResult(unsigned status, Dictionary error) {
  return ODLPluginResult::resultWithStatusMessageAsDictionary(status, std::move(error));
}

}  // namespace

// Where the bytes of an upload come from: memory (data URLs, file systems without device
// paths) or a file read in chunks while the request is sent.
struct ODLFileTransfer::UploadSource {
  // At most one of the two sources is filled. Neither is filled for an undecodable data URL, which
  // startUpload turns into an error, whereas an empty byte vector still counts as data of length
  // 0.
  std::optional<Bytes> bytes;
  std::optional<fs::path> file;
  std::uint64_t fileLength = 0;

  bool hasData() const { return bytes.has_value() || file.has_value(); }
  std::uint64_t length() const { return bytes ? bytes->size() : fileLength; }
};

ODLFileTransfer::ODLFileTransfer() {
  registerAction("upload", &ODLFileTransfer::upload);
  registerAction("download", &ODLFileTransfer::download);
  registerAction("abort", &ODLFileTransfer::abort);
}

ODLFileTransfer::~ODLFileTransfer() {
  // The client is created on first use, so there may be none to shut down.
  if (queue_) queue_->shutdown();
}

std::shared_ptr<http::HTTPClient> ODLFileTransfer::queue() {
  if (!queue_) queue_ = http::HTTPClient::create();
  return queue_;
}

// Gives null when there is no delegate or when the "File" command is not an ODLFile; callers have
// to test for it.
std::shared_ptr<ODLFile> ODLFileTransfer::filePlugin() const {
  auto delegate = commandDelegate();
  return delegate ? std::dynamic_pointer_cast<ODLFile>(delegate->getCommandInstance("File"))
                  : nullptr;
}

std::size_t ODLFileTransfer::activeTransferCount() const {
  std::lock_guard lock(activeTransfersLock_);
  // Counts distinct object ids. Copies made by downloadLocalFile are never entered in this map, so
  // they are not counted and abort does not find them.
  return activeTransfers_.size();
}

// Building the object also logs it, so it should be called once per failure. Empty source and
// target texts are left out rather than sent as empty strings.
Dictionary ODLFileTransfer::createFileTransferError(int code, const std::string& source,
                                                    const std::string& target) {
  Dictionary error{{"code", code}};
  if (!source.empty()) error.set("source", source);
  if (!target.empty()) error.set("target", target);
  logTransferError(error);
  return error;
}

// The body is either what the server sent or, for local write failures, a description of the
// failure; without one the key is omitted.
Dictionary ODLFileTransfer::createFileTransferError(int code, const std::string& source,
                                                    const std::string& target, long httpStatus,
                                                    const std::optional<std::string>& body) {
  Dictionary error{{"code", code}};
  if (!source.empty()) error.set("source", source);
  if (!target.empty()) error.set("target", target);
  error.set("http_status", static_cast<std::int64_t>(httpStatus));
  if (body) error.set("body", *body);
  logTransferError(error);
  return error;
}

// ---- Upload ----

FileAccess ODLFileTransfer::fileAccess() const {
  const auto delegate = commandDelegate();
  // Built anew for each call from the delegate's current settings; with no delegate, empty
  // settings are used.
  return FileAccess::forApplication(delegate ? delegate->settings() : Dictionary());
}

// For failures before a delegate exists: source and target are read from the command's own
// arguments, and no active transfer has to be removed.
void ODLFileTransfer::failUpload(const ODLInvokedUrlCommand& command, int code) {
  sendResult(errorResult(ODLCommandStatus_ERROR,
                         createFileTransferError(code, command.stringArgument(0).value_or(""),
                                                 command.stringArgument(1).value_or(""))),
             command.callbackId());
}

void ODLFileTransfer::upload(const ODLInvokedUrlCommand& command) {
  const std::string source = command.stringArgument(0).value_or("");
  // Tested first, because a data URL carries its bytes in the argument and names no file at all.
  if (isBase64DataURL(source)) {
    uploadDataURL(command, source);
    return;
  }
  const ODLFilesystemURL fileSystemURL(source);
  const auto files = filePlugin();
  // A source without a file-system name, such as a plain path or a file URL, gives null here and
  // is resolved by fileAccess further down.
  const auto fileSystem =
      files && fileSystemURL.fileSystemName() ? files->filesystemForURL(fileSystemURL) : nullptr;
  // Only a local file system can give a device path to stream from. The others have to deliver the
  // bytes themselves, so they take a separate, asynchronous route.
  if (fileSystem && !std::dynamic_pointer_cast<ODLLocalFilesystem>(fileSystem)) {
    uploadThroughFileSystem(command, fileSystem, fileSystemURL);
    return;
  }
  // A file of the application's folders, named by a file-system URL, a file URL or a path.
  const auto path = fileSystem ? fileAccess().resolvePath(
                                     fileSystem->filesystemPathForURL(fileSystemURL).value_or(""),
                                     FileAccess::Mode::Read)
                               : fileAccess().resolve(source, FileAccess::Mode::Read);
  std::error_code ec;
  // The short-circuit order matters: the path is looked at only if it was resolved, and the read
  // permission is asked only for a regular file, so folders and devices are refused.
  const bool readable =
      path && fs::is_regular_file(*path, ec) && ::access(path->c_str(), R_OK) == 0;
  // A failure here shows in ec, not in the returned length, which is why the next test looks at
  // both.
  const auto length = readable ? fs::file_size(*path, ec) : 0;
  if (!readable || ec) {
    log(strprintf("Error opening file %s: %s", source.c_str(),
                  path ? "The file could not be read" : path.error().message.c_str()));
    failUpload(command, FILE_NOT_FOUND_ERR);
    return;
  }
  UploadSource file;
  file.file = *path;
  // The length is settled now, and both the request body's file range and the multipart text are
  // built from this one number.
  file.fileLength = length;
  startUpload(command, std::move(file));
}

void ODLFileTransfer::uploadDataURL(const ODLInvokedUrlCommand& command,
                                    const std::string& source) {
  UploadSource data;
  Bytes bytes;
  // The three outcomes differ: no comma is a malformed URL and fails at once, while good bytes go
  // on to startUpload.
  switch (decodeBase64DataURL(source, bytes)) {
    case DataURLResult::NoComma:
      failUpload(command, INVALID_URL_ERR);
      return;
    case DataURLResult::Bytes:
      data.bytes = std::move(bytes);
      break;
    // Passed on without data on purpose: startUpload checks the server URL first, so a bad server
    // is reported before the missing content.
    case DataURLResult::Undecodable:
      break;
  }
  startUpload(command, std::move(data));
}

// Items without a device path (the photo library) are read whole through their file system.
void ODLFileTransfer::uploadThroughFileSystem(const ODLInvokedUrlCommand& command,
                                              const std::shared_ptr<ODLFileSystem>& fileSystem,
                                              const ODLFilesystemURL& url) {
  // Held weakly because the read may finish after the plugin is gone; the result is then dropped.
  const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
  fileSystem->readFileAtURL(url, 0, -1, [weakSelf, command](Expected<FileContents> contents) {
    // The read callback may come on another thread, so the rest is posted to the run loop. The
    // lambda is mutable so that the contents can be moved out instead of copied.
    platform().runLoop().post([weakSelf, command, contents = std::move(contents)]() mutable {
      auto self = std::static_pointer_cast<ODLFileTransfer>(weakSelf.lock());
      if (!self) return;
      if (!contents) {
        self->failUpload(command, FILE_NOT_FOUND_ERR);
        return;
      }
      UploadSource bytes;
      bytes.bytes = std::move(contents->data);
      self->startUpload(command, std::move(bytes));
    });
  });
}

// The positions 0 to 10 are the contract with the page's call, and a missing or mistyped argument
// takes the default beside it. The object id passes through stringValueOf, as it does in download
// and abort, so that all three form the same map key.
struct ODLFileTransfer::UploadOptions {
  std::string source;
  std::string server;
  std::string fileKey;
  std::string fileName;
  std::string mimeType;
  Dictionary params;
  bool trustAllHosts = false;
  bool chunkedMode = true;
  Dictionary headers;
  std::string objectId;
  std::string method;

  explicit UploadOptions(const ODLInvokedUrlCommand& command)
      : source(command.stringArgument(0).value_or("")),
        server(command.stringArgument(1).value_or("")),
        fileKey(command.stringArgument(2).value_or("file")),
        fileName(command.stringArgument(3).value_or("image.jpg")),
        mimeType(command.stringArgument(4).value_or("image/jpeg")),
        params(command.dictionaryArgument(5).value_or(Dictionary())),
        trustAllHosts(command.boolArgument(6).value_or(false)),
        chunkedMode(command.boolArgument(7).value_or(true)),
        headers(command.dictionaryArgument(8).value_or(Dictionary())),
        objectId(stringValueOf(command.argumentAtIndex(9)).value_or("")),
        method(command.stringArgument(10).value_or("POST")) {}
};

void ODLFileTransfer::startUpload(const ODLInvokedUrlCommand& command, UploadSource source) {
  const UploadOptions upload(command);
  log(strprintf("%s [Line %d] fileData length: %ld", __func__, __LINE__,
                static_cast<long>(source.length())));
  // Checks run in a fixed order, server URL, then data, then header and cookie fields, and the
  // first that fails gives the only answer. Nothing is registered until all have passed.
  if (!parseAbsoluteURL(upload.server)) {
    log("File Transfer Error: Invalid server URL " + upload.server);
    failUpload(command, INVALID_URL_ERR);
    return;
  }
  // Reached with neither bytes nor file after a data URL that could not be decoded.
  if (!source.hasData()) {
    failUpload(command, FILE_NOT_FOUND_ERR);
    return;
  }
  auto request = uploadRequest(upload, std::move(source));
  if (!request) {
    // Nothing goes on the wire: the field would have broken the request's framing.
    log("File Transfer Error: " + request.error().message);
    failUpload(command, INVALID_URL_ERR);
    return;
  }
  // The delegate carries all that later steps need to answer, since the command itself is not
  // kept. Source and target are stored as the page wrote them, so that errors name the same texts.
  auto delegate = std::make_shared<ODLFileTransferDelegate>();
  delegate->callbackId = command.callbackId();
  delegate->objectId = upload.objectId;
  delegate->direction = ODL_TRANSFER_UPLOAD;
  delegate->source = upload.source;
  delegate->target = upload.server;
  delegate->trustAllHosts = upload.trustAllHosts;
  delegate->chunkedMode = upload.chunkedMode;
  start(delegate, std::move(request->first), std::move(request->second));
}

Expected<std::pair<http::Request, http::TaskOptions>> ODLFileTransfer::uploadRequest(
    const UploadOptions& upload, UploadSource source) {
  // Done before any header is copied, so a rejected field never reaches a request.
  if (auto headers = checkRequestHeaders(upload.headers); !headers) return fail(headers.error());
  http::Request request;
  request.method = upload.method;
  request.url = upload.server;
  http::TaskOptions options;
  // "__cookie" is a parameter with a special role: its value becomes the Cookie header. A null
  // value is treated as if the key were missing.
  if (const Value* cookie = upload.params.find("__cookie"); cookie && !cookie->isNull()) {
    const auto text = stringValueOf(*cookie);
    // The explicit length 3 is needed because a plain C string would end at the NUL and leave it
    // out of the search. A line break in the value would end the header line early and start
    // another field.
    if (text && text->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return fail("Invalid cookie");
    }
    if (text) request.headers.set("Cookie", *text);
    // The client's own cookie handling is switched off so that the cookie given by the page is the
    // one in force.
    options.handleCookies = false;
  }
  // A Content-Type given by the page means it wants the raw file as the body; without one, the
  // file is wrapped in a form together with the parameters.
  const bool multipart = upload.headers.find("Content-Type") == nullptr;
  if (multipart) {
    // The boundary announced here has to be the one the form parts are written with, or the server
    // cannot split the body.
    request.headers.set("Content-Type",
                        std::string("multipart/form-data; boundary=") + kFileTransferBoundary);
  }
  applyRequestHeaders(upload.headers, request.headers);

  // The body's length goes out as "Content-Length" (the client sets it from the body).
  http::RequestBody body;
  // May run only once per request, because it moves the bytes out of the source. An empty file
  // adds no range at all.
  auto appendFile = [&] {
    if (source.bytes) {
      body.append(std::move(*source.bytes));
    } else if (source.fileLength > 0) {
      body.append(http::FileRange{*source.file, 0, source.fileLength});
    }
  };
  if (multipart) {
    // The source's length has to be read before appendFile runs: once the bytes are moved away, it
    // no longer tells the size.
    const auto parts = multipartParts(upload.params, upload.fileKey, upload.fileName,
                                      upload.mimeType, source.length());
    if (!parts) return fail(parts.error());
    // The order before, file, after makes up the form: the file's bytes belong between the part
    // headers and the closing boundary.
    body.append(parts->before);
    appendFile();
    body.append(parts->after);
  } else if (upload.chunkedMode && source.length() == 0) {
    // Only logged: the request still goes out, with an empty body.
    log("Uploading of an empty file is not supported for chunkedMode=true and multipart=false");
  } else {
    appendFile();
  }
  request.body = std::move(body);
  return std::make_pair(std::move(request), std::move(options));
}

// ---- Download ----

void ODLFileTransfer::download(const ODLInvokedUrlCommand& command) {
  log(strprintf("%s [Line %d] File Transfer downloading file...", __func__, __LINE__));
  const std::string source = command.stringArgument(0).value_or("");
  const std::string target = command.stringArgument(1).value_or("");
  const bool trustAllHosts = command.boolArgument(2).value_or(false);
  const std::string objectId = stringValueOf(command.argumentAtIndex(3)).value_or("");
  const Dictionary headers = command.dictionaryArgument(4).value_or(Dictionary());

  // Shared by the argument checks below, which all report INVALID_URL_ERR with the target as the
  // page wrote it. Inside this method the name hides the general fail function.
  const auto fail = [&](const std::string& line) {
    log(line);
    sendResult(errorResult(ODLCommandStatus_ERROR,
                           createFileTransferError(INVALID_URL_ERR, source, target)),
               command.callbackId());
  };
  const auto sourceURL = parseAbsoluteURL(source);
  if (!sourceURL) return fail("File Transfer Error: Invalid server URL " + source);
  // Resolved before any network traffic, so a forbidden or unknown target costs no request.
  const auto resolved = downloadTarget(target);
  if (!resolved) return fail("File Tranfer Error: Invalid target URL " + target);
  if (auto checked = checkRequestHeaders(headers); !checked) {
    return fail("File Transfer Error: " + checked.error().message);
  }

  auto delegate = std::make_shared<ODLFileTransferDelegate>();
  delegate->callbackId = command.callbackId();
  delegate->objectId = objectId;
  delegate->direction = ODL_TRANSFER_DOWNLOAD;
  delegate->source = source;
  // From here on, errors name the resolved URL rather than the text the page passed. The same URL
  // is used after success to look up the entry.
  delegate->target = resolved->url;
  delegate->targetURL = resolved->url;
  delegate->trustAllHosts = trustAllHosts;

  // File URLs never reach the HTTP client, so the headers and the trust setting have no effect on
  // them.
  if (sourceURL->isFileURL()) {
    downloadLocalFile(delegate, *sourceURL, resolved->path);
    return;
  }
  http::Request request;
  request.url = source;
  applyRequestHeaders(headers, request.headers);
  http::TaskOptions options;
  options.sink = std::make_shared<DownloadSink>(resolved->path);
  // The delegate keeps the sink so that cancelTransfer can remove the partial file without waiting
  // for the client.
  delegate->targetFile = options.sink;
  start(delegate, std::move(request), std::move(options));
}

// The target's URL (as the answer names it) and its native path. Only writable folders of
// the application are targets: a relative path, a photo-library URL or a path that leads
// outside (through "..", a link or an escape) gives nothing.
std::optional<ODLFileTransfer::DownloadTarget> ODLFileTransfer::downloadTarget(
    std::string target) const {
  const auto files = filePlugin();
  if (!files) return std::nullopt;
  const FileAccess access = fileAccess();
  // A leading "/" marks a device path rather than a URL; it has to be turned into a URL through
  // the file system that contains it.
  if (target.starts_with("/")) {
    // The search resumes at the same position, so longer runs shrink fully: "///a" becomes "//a"
    // and then "/a".
    for (auto at = target.find("//"); at != std::string::npos; at = target.find("//", at)) {
      target.erase(at, 1);
    }
    const auto path = access.resolvePath(target, FileAccess::Mode::Write);
    const auto record = path ? files->fileSystemURLforLocalPath(path->string()) : std::nullopt;
    // A writable path is not enough: some file system must also give it a URL, because the answer
    // names the target by URL.
    if (!record || !record->url()) return std::nullopt;
    return DownloadTarget{record->url()->absoluteString(), *path};
  }
  auto url = URL::parse(target);
  // Second try for targets with characters a URL may not hold, such as blanks: "a b" becomes
  // "a%20b". A target that parses at once is not escaped again.
  if (!url) url = URL::parse(percentEncodeFragment(target));
  if (!url) return std::nullopt;
  const ODLFilesystemURL record(*url);
  const auto fileSystem = record.fileSystemName() ? files->filesystemForURL(record) : nullptr;
  std::optional<fs::path> path;
  // The cast gives null both for a missing file system and for one without device paths. Of these,
  // only file URLs get another chance below; the rest end without a target.
  if (const auto local = std::dynamic_pointer_cast<ODLLocalFilesystem>(fileSystem)) {
    path =
        access
            .resolvePath(local->filesystemPathForURL(record).value_or(""), FileAccess::Mode::Write)
            .toOptional();
  } else if (url->isFileURL()) {
    path = access.resolve(url->absoluteString(), FileAccess::Mode::Write).toOptional();
  }
  if (!path) return std::nullopt;
  // Unlike the branch for plain paths, this keeps the URL form the page used, so the entry is
  // later looked up under that same URL.
  return DownloadTarget{url->absoluteString(), *path};
}

// A download from a file URL copies a readable file of the application's folders; the
// answer is that of an HTTP 200 with the file's size as the expected length.
void ODLFileTransfer::downloadLocalFile(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                                        const URL& source, const fs::path& target) {
  const auto path = fileAccess().resolve(source.absoluteString(), FileAccess::Mode::Read);
  std::error_code ec;
  // Answered as an HTTP 404 would be, so the page can treat a missing local source like a missing
  // remote one.
  if (!path || !fs::is_regular_file(*path, ec)) {
    sendResult(errorResult(ODLCommandStatus_ERROR,
                           createFileTransferError(FILE_NOT_FOUND_ERR, delegate->source,
                                                   delegate->target, 404, std::nullopt)),
               delegate->callbackId);
    return;
  }
  const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
  // Runs on a background thread and therefore owns copies of both paths; the plugin is held weakly
  // and touched only after the hop back to the run loop.
  auto copy = [weakSelf, delegate, from = *path, target] {
    const auto sink = std::make_shared<DownloadSink>(target);
    http::Response response;
    response.statusCode = 200;
    std::error_code sizeError;
    // If the size cannot be read, the error value turns into -1, which is also how an unknown
    // length is written elsewhere in this code.
    response.expectedContentLength = static_cast<std::int64_t>(fs::file_size(from, sizeError));
    // Opening with status 200 makes the sink choose the target file. Each later step runs only if
    // the one before succeeded, and finish is the step that puts the file in place.
    auto error = sink->open(response);
    if (!error) error = copyInto(*sink, from);
    if (!error) error = sink->finish(true);
    // Removes the temporary file after any failed step.
    if (error) sink->discard();
    platform().runLoop().post([weakSelf, delegate, response, error]() {
      auto self = std::static_pointer_cast<ODLFileTransfer>(weakSelf.lock());
      if (!self) return;
      delegate->responseCode = 200;
      delegate->bytesExpected = response.expectedContentLength;
      delegate->bytesTransfered = error ? 0 : response.expectedContentLength;
      if (error) {
        // Works for a copy too: there is no connection to cancel, and removeActive compares
        // pointers, so an active transfer with the same id is left alone.
        self->cancelTransferWithError(delegate, error->localizedDescription);
        return;
      }
      // A copy reports progress once, with the full size, just before its final answer.
      self->sendProgress(*delegate);
      // The empty result has no response of its own, so didFinish keeps the status 200 set above.
      self->didFinish(delegate, http::TaskResult());
    });
  };
  const auto commandDelegate = this->commandDelegate();
  if (commandDelegate) commandDelegate->runInBackground(std::move(copy));
}

// ---- Running a transfer ----

void ODLFileTransfer::start(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                            http::Request request, http::TaskOptions options) {
  const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
  // The progress and response hooks see the delegate weakly, while the completion below holds it
  // strongly. It thus lives until the final answer, even after the registry has dropped it.
  const std::weak_ptr<ODLFileTransferDelegate> weakDelegate = delegate;
  auto self = [weakSelf] { return std::static_pointer_cast<ODLFileTransfer>(weakSelf.lock()); };

  if (delegate->trustAllHosts) options.authenticationChallenge = trustAllHostsHook();
  // A copy is kept because the request is moved into the client below, while didReceiveResponse
  // may still need it to build the length query.
  const auto sentRequest = std::make_shared<http::Request>(request);
  options.onResponse = [self, weakDelegate, sentRequest](const http::Response& response) {
    auto plugin = self();
    auto transfer = weakDelegate.lock();
    // A hook can still fire after a cancellation, when the page has already had its last answer.
    if (plugin && transfer && !transfer->cancelled) {
      plugin->didReceiveResponse(transfer, response, *sentRequest);
    }
  };
  options.onProgress = [self, weakDelegate](const http::Progress& progress) {
    auto plugin = self();
    auto transfer = weakDelegate.lock();
    if (!plugin || !transfer || transfer->cancelled) return;
    if (transfer->direction == ODL_TRANSFER_DOWNLOAD) {
      // Only growth is reported: after 100 bytes, another call with 100 is dropped and one with
      // 250 goes through.
      if (progress.bytesReceived <= transfer->bytesTransfered) return;
      // Stored before the next test on purpose, so that progress held back there is still counted
      // when updateBytesExpected sends its message.
      transfer->bytesTransfered = progress.bytesReceived;
      // With the length unknown and a length query made, messages are held back; they resume once
      // the query has supplied a number.
      if (transfer->bytesExpected == -1 && transfer->entityLengthRequest) return;
      plugin->sendProgress(*transfer);
    } else {
      if (progress.bytesSent <= transfer->bytesTransfered) return;
      Dictionary message{{"lengthComputable", true},
                         {"loaded", progress.bytesSent},
                         {"total", progress.totalBytesExpectedToSend}};
      auto result =
          ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK, message);
      // Without this the page's callback would be used up by the first progress message and the
      // final answer would have nowhere to go.
      result.setKeepCallbackAsBool(true);
      plugin->sendResult(result, transfer->callbackId);
      transfer->bytesTransfered = progress.bytesSent;
    }
  };
  // Sink and body length are taken now, because options and request are moved away when the
  // transfer starts.
  const auto sink = options.sink;
  const std::uint64_t bodyLength = request.body ? request.body->length() : 0;
  auto completion = [self, delegate, sink, bodyLength](http::TaskResult result) {
    auto plugin = self();
    if (!plugin) return;
    if (delegate->direction == ODL_TRANSFER_UPLOAD && !result.error) {
      // The last progress call may have come before the final bytes, so a finished upload is
      // counted with its whole body, form text included.
      delegate->bytesTransfered = static_cast<std::int64_t>(bodyLength);
    }
    if (auto download = std::dynamic_pointer_cast<DownloadSink>(sink)) {
      // When the file was written the sink holds no body worth reporting. Uploads have no such
      // sink and take the body from the result instead.
      if (!download->fileWritten()) delegate->responseData = download->errorBody();
    } else {
      delegate->responseData = std::move(result.body);
    }
    plugin->didFinish(delegate, std::move(result));
  };

  {
    // Registered before the start, so that even a transfer that ends at once finds its entry to
    // remove. The other way round, the entry would be added after its own removal and stay. The
    // block ends the lock before the client is called.
    std::lock_guard lock(activeTransfersLock_);
    // A transfer whose id is already active replaces the stored one (the older keeps
    // running and still answers on its own callback).
    activeTransfers_[delegate->objectId] = delegate;
  }
  delegate->connection = queue()->start(std::move(request), std::move(options), completion);
}

void ODLFileTransfer::sendProgress(const ODLFileTransferDelegate& delegate) const {
  // An unknown length is sent as lengthComputable false with a total of -1, so the page must look
  // at the flag before it computes a percentage.
  Dictionary message{{"lengthComputable", delegate.bytesExpected != -1},
                     {"loaded", delegate.bytesTransfered},
                     {"total", delegate.bytesExpected}};
  auto result = ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK, message);
  result.setKeepCallbackAsBool(true);
  sendResult(result, delegate.callbackId);
}

void ODLFileTransfer::didReceiveResponse(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                                         const http::Response& response,
                                         const http::Request& request) {
  delegate->mimeType = response.mimeType().value_or("");
  delegate->responseCode = response.statusCode;
  delegate->bytesExpected = response.expectedContentLength;
  delegate->responseHeaders = headerDictionary(response.headers);
  // Only a plain 200 download of unknown length needs the extra query, and the last condition
  // limits it to one per transfer.
  if (delegate->direction != ODL_TRANSFER_DOWNLOAD || response.statusCode != 200 ||
      response.expectedContentLength != -1 || delegate->entityLengthRequest) {
    return;
  }
  // The length of a compressed body is not announced: ask for the entity's length.
  log(strprintf("%s [Line %d] Requesting entity length for GZIPped content...", __func__,
                __LINE__));
  // Starts as a copy of the original, so the page's headers, such as credentials, go with the
  // query as well.
  http::Request head = request;
  head.method = "HEAD";
  head.url = response.url.empty() ? request.url : response.url;
  head.body.reset();
  // Asks for the uncompressed form, so that the announced length can be compared with the bytes
  // the download counts.
  head.headers.set("Accept-Encoding", "identity");
  http::TaskOptions options;
  // The query makes its own connection and meets the same certificate question, so it needs the
  // same hook.
  if (delegate->trustAllHosts) options.authenticationChallenge = trustAllHostsHook();
  const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
  const std::weak_ptr<ODLFileTransferDelegate> originalDelegate = delegate;
  options.onResponse = [weakSelf, originalDelegate](const http::Response& answer) {
    log(strprintf("%s [Line %d] HEAD request returned; content-length is %lld",
                  "didReceiveResponse", __LINE__,
                  static_cast<long long>(answer.expectedContentLength)));
    auto plugin = std::static_pointer_cast<ODLFileTransfer>(weakSelf.lock());
    auto transfer = originalDelegate.lock();
    if (plugin && transfer && !transfer->cancelled) {
      plugin->updateBytesExpected(transfer, answer.expectedContentLength);
    }
  };
  // Kept on the delegate so that cancelTransfer can stop it too, and so that progress knows to
  // wait. Its completion does nothing: if the query fails, the length stays -1 and only the
  // progress messages are missing, not the final answer.
  delegate->entityLengthRequest =
      queue()->start(std::move(head), std::move(options), [](http::TaskResult) {});
}

void ODLFileTransfer::updateBytesExpected(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                                          std::int64_t expected) {
  log(strprintf("%s [Line %d] Updating bytesExpected to %lld", __func__, __LINE__,
                static_cast<long long>(expected)));
  delegate->bytesExpected = expected;
  // The query brought no length either, so there is still nothing useful to report.
  if (delegate->bytesExpected == -1 && delegate->entityLengthRequest) return;
  // Sends at once what was held back: with 4096 bytes received and a length of 10000, the page
  // gets loaded 4096 of 10000 without waiting for more data.
  sendProgress(*delegate);
}

void ODLFileTransfer::didFinish(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                                http::TaskResult result) {
  // Whoever set the flag deals with the answer, so answering again here would give the page two
  // results.
  if (delegate->cancelled) return;
  // A result without a response, as from a local copy, leaves the code recorded earlier.
  if (result.response) delegate->responseCode = result.response->statusCode;

  if (result.error) {
    // The connection was fine but the target could not be written, so the page gets the sink's
    // description and an IO_EXCEPTION status.
    if (result.error->domain == kTransferErrorDomain) {
      cancelTransferWithError(delegate, result.error->localizedDescription);
      return;
    }
    // Here the body is added only if it is valid UTF-8, without the Latin-1 fallback used for
    // completed answers, since an interrupted body may be cut anywhere.
    auto error = createFileTransferError(CONNECTION_ERR, delegate->source, delegate->target,
                                         delegate->responseCode, utf8Text(delegate->responseData));
    log("File Transfer Error: " + result.error->localizedDescription);
    // Although the connection has ended, this still stops a pending length query, removes the
    // partial file and clears the registry entry.
    cancelTransfer(delegate);
    sendResult(errorResult(ODLCommandStatus_ERROR, std::move(error)), delegate->callbackId);
    return;
  }

  log(strprintf("File Transfer Finished with response code %d",
                static_cast<int>(delegate->responseCode)));
  const std::string text = bodyText(delegate->responseData);
  if (delegate->direction == ODL_TRANSFER_UPLOAD) {
    // The request itself went through, but a status outside 2xx is still an error for the page,
    // with the server's text as its body.
    if (!isSuccess(delegate->responseCode)) {
      sendResult(
          errorResult(ODLCommandStatus_ERROR,
                      createFileTransferError(CONNECTION_ERR, delegate->source, delegate->target,
                                              delegate->responseCode, text)),
          delegate->callbackId);
    } else {
      Dictionary message;
      // The headers travel only together with a response text; an empty answer gives just the byte
      // count and the status.
      if (!text.empty()) {
        message.set("response", text);
        message.set("headers", delegate->responseHeaders);
      }
      message.set("bytesSent", delegate->bytesTransfered);
      message.set("responseCode", static_cast<std::int64_t>(delegate->responseCode));
      sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK, message),
                 delegate->callbackId);
    }
  } else if (isSuccess(delegate->responseCode)) {
    log(strprintf("%s [Line %d] File Transfer Download success", __func__, __LINE__));
    auto files = filePlugin();
    // The entry is looked up from the URL fixed when the download began, so it describes the item
    // now at the target.
    auto entry = files ? files->makeEntryForURL(delegate->targetURL) : std::nullopt;
    if (entry) {
      sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                      std::move(*entry)),
                 delegate->callbackId);
    } else {
      // The file is written but no file system can describe it.
      sendResult(errorResult(ODLCommandStatus_IO_EXCEPTION,
                             createFileTransferError(FILE_NOT_FOUND_ERR, delegate->source,
                                                     delegate->target, delegate->responseCode,
                                                     "Could not create target file")),
                 delegate->callbackId);
    }
  } else {
    // A 404 becomes FILE_NOT_FOUND_ERR and a 304 NOT_MODIFIED; the rest, a 500 for example, become
    // CONNECTION_ERR. In all these cases the sink kept the body in memory and left the target
    // alone.
    const int code = delegate->responseCode == 404   ? FILE_NOT_FOUND_ERR
                     : delegate->responseCode == 304 ? NOT_MODIFIED
                                                     : CONNECTION_ERR;
    sendResult(errorResult(ODLCommandStatus_ERROR,
                           createFileTransferError(code, delegate->source, delegate->target,
                                                   delegate->responseCode, text)),
               delegate->callbackId);
  }
  removeActive(*delegate);
}

void ODLFileTransfer::removeActive(const ODLFileTransferDelegate& delegate) {
  // abort and onReset already hold this lock when they get here through cancelTransfer, so it has
  // to be a recursive mutex.
  std::lock_guard lock(activeTransfersLock_);
  const auto it = activeTransfers_.find(delegate.objectId);
  // The pointer is compared as well as the id: if transfer B has replaced A under id "7", the end
  // of A must not remove B.
  if (it != activeTransfers_.end() && it->second.get() == &delegate) activeTransfers_.erase(it);
}

void ODLFileTransfer::cancelTransferWithError(
    const std::shared_ptr<ODLFileTransferDelegate>& delegate, const std::string& message) {
  // Used when the target file is at fault: the message takes the place of the body, and the code
  // is FILE_NOT_FOUND_ERR whatever the HTTP status was.
  auto error = createFileTransferError(FILE_NOT_FOUND_ERR, delegate->source, delegate->target,
                                       delegate->responseCode, message);
  log("File Transfer Error: " + message);
  cancelTransfer(delegate);
  sendResult(errorResult(ODLCommandStatus_IO_EXCEPTION, std::move(error)), delegate->callbackId);
}

// Stops the connection and forgets the transfer. A download's partial data lives only in
// its temporary file, which is removed here rather than when the client later reports the
// cancellation; an earlier file at the target stays.
void ODLFileTransfer::cancelTransfer(const std::shared_ptr<ODLFileTransferDelegate>& delegate) {
  // Set before anything is cancelled, so that callbacks set off by the cancellation already see it
  // and stay silent.
  delegate->cancelled = true;
  // Local copies have no connection, hence the test. This method sends no answer; callers that owe
  // the page one send it themselves.
  if (delegate->connection) delegate->connection->cancel();
  if (delegate->entityLengthRequest) delegate->entityLengthRequest->cancel();
  removeActive(*delegate);
  if (auto download = std::dynamic_pointer_cast<DownloadSink>(delegate->targetFile)) {
    download->discard();
  }
}

void ODLFileTransfer::abort(const ODLInvokedUrlCommand& command) {
  const std::string objectId = stringValueOf(command.argumentAtIndex(0)).value_or("");
  std::lock_guard lock(activeTransfersLock_);
  const auto it = activeTransfers_.find(objectId);
  // An unknown id, or that of a transfer that has already ended, is ignored without an answer.
  if (it == activeTransfers_.end()) return;
  // A copy of the shared pointer is needed: cancelTransfer erases the map entry, which makes the
  // iterator invalid while the delegate is still used below.
  const auto delegate = it->second;
  cancelTransfer(delegate);
  // The answer goes to the callback of the aborted transfer, not to that of the abort command.
  sendResult(
      errorResult(ODLCommandStatus_ERROR,
                  createFileTransferError(CONNECTION_ABORTED, delegate->source, delegate->target)),
      delegate->callbackId);
}

void ODLFileTransfer::onReset() {
  std::lock_guard lock(activeTransfersLock_);
  // Takes the first entry anew on each pass, because cancelTransfer changes the map and would
  // break an ordinary iteration. No answers are sent.
  while (!activeTransfers_.empty()) {
    const auto delegate = activeTransfers_.begin()->second;
    cancelTransfer(delegate);
    // Usually the entry is gone by now; erasing by id again makes sure each pass shrinks the map
    // and the loop ends.
    activeTransfers_.erase(delegate->objectId);
  }
}

void ODLFileTransfer::dispose() {
  // Transfers are stopped while the plugin is still whole, before the base class takes its own
  // part down.
  onReset();
  ODLPlugin::dispose();
}

}  // namespace odl
