#pragma once
// The file transfer plugin (service "FileTransfer"): uploads a file as a multipart form
// post (or as a raw body) and downloads a URL into a file, with progress events on the
// command's callback while the transfer runs and one final result.
//
// Transfers run on the HTTP client's worker thread; its callbacks reach the plugin on the
// main run loop. Downloads stream into a temporary file beside the target that is renamed
// into place only when the transfer succeeds, so a failed, aborted or reset download never
// leaves a partial file (and never destroys a file that was already there).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"
#include "bridge/ODLPlugin.h"
#include "platform/http/HTTPClient.h"
#include "plugins/file/FileAccess.h"
#include "plugins/file/ODLFileSystem.h"

namespace odl {

class ODLFile;

enum ODLFileTransferError {
  FILE_NOT_FOUND_ERR = 1,
  INVALID_URL_ERR = 2,
  CONNECTION_ERR = 3,
  CONNECTION_ABORTED = 4,
  NOT_MODIFIED = 5,
};

enum ODLFileTransferDirection { ODL_TRANSFER_UPLOAD = 1, ODL_TRANSFER_DOWNLOAD = 2 };

// The state of one running transfer.
struct ODLFileTransferDelegate {
  std::optional<std::string> callbackId;
  std::string objectId;
  int direction = ODL_TRANSFER_UPLOAD;
  std::shared_ptr<http::Task> connection;
  std::string source;
  std::string target;
  std::string targetURL;
  bool trustAllHosts = false;
  bool chunkedMode = true;
  long responseCode = 0;
  Dictionary responseHeaders;
  Bytes responseData;
  std::int64_t bytesTransfered = 0;
  std::int64_t bytesExpected = -1;
  std::string mimeType;
  std::shared_ptr<http::Task> entityLengthRequest;
  // Receives a download's body (the partial target file); null for uploads.
  std::shared_ptr<http::ResponseSink> targetFile;
  // Set once the transfer is cancelled; its completion then sends nothing.
  bool cancelled = false;
};

class ODLFileTransfer : public ODLPlugin {
 public:
  ODLFileTransfer();
  ~ODLFileTransfer() override;

  void upload(const ODLInvokedUrlCommand& command);
  void download(const ODLInvokedUrlCommand& command);
  void abort(const ODLInvokedUrlCommand& command);

  // Cancels every active transfer without sending results.
  void onReset() override;
  void dispose() override;

  // The transfer error object; also logged as "FileTransferError %@".
  static Dictionary createFileTransferError(int code, const std::string& source,
                                            const std::string& target);
  static Dictionary createFileTransferError(int code, const std::string& source,
                                            const std::string& target, long httpStatus,
                                            const std::optional<std::string>& body);

  std::size_t activeTransferCount() const;

 private:
  struct UploadSource;
  struct UploadOptions;
  struct DownloadTarget {
    std::string url;
    std::filesystem::path path;
  };
  std::shared_ptr<http::HTTPClient> queue();
  std::shared_ptr<ODLFile> filePlugin() const;
  FileAccess fileAccess() const;
  void failUpload(const ODLInvokedUrlCommand& command, int code);
  void uploadDataURL(const ODLInvokedUrlCommand& command, const std::string& source);
  void uploadThroughFileSystem(const ODLInvokedUrlCommand& command,
                               const std::shared_ptr<ODLFileSystem>& fileSystem,
                               const ODLFilesystemURL& url);
  void startUpload(const ODLInvokedUrlCommand& command, UploadSource source);
  // The request of an upload, or why a header, the cookie or a form name cannot be sent.
  [[nodiscard]] static Expected<std::pair<http::Request, http::TaskOptions>> uploadRequest(
      const UploadOptions& upload, UploadSource source);
  std::optional<DownloadTarget> downloadTarget(std::string target) const;
  void downloadLocalFile(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                         const URL& source, const std::filesystem::path& target);
  void start(const std::shared_ptr<ODLFileTransferDelegate>& delegate, http::Request request,
             http::TaskOptions options);
  void sendProgress(const ODLFileTransferDelegate& delegate) const;
  void didReceiveResponse(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                          const http::Response& response, const http::Request& request);
  void updateBytesExpected(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                           std::int64_t expected);
  void didFinish(const std::shared_ptr<ODLFileTransferDelegate>& delegate, http::TaskResult result);
  void cancelTransfer(const std::shared_ptr<ODLFileTransferDelegate>& delegate);
  void cancelTransferWithError(const std::shared_ptr<ODLFileTransferDelegate>& delegate,
                               const std::string& message);
  void removeActive(const ODLFileTransferDelegate& delegate);

  std::shared_ptr<http::HTTPClient> queue_;
  mutable std::recursive_mutex activeTransfersLock_;
  std::map<std::string, std::shared_ptr<ODLFileTransferDelegate>> activeTransfers_;
};

}  // namespace odl
