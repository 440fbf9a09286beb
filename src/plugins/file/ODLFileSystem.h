#pragma once
// What every file system of the file plugin implements. The plugin translates each action
// into one of these calls on the file system a URL names and never looks further into it.
//
// Entry dictionary: "isFile", "isDirectory", "fullPath" (a directory's ends with "/"),
// "name", "filesystemName", "nativeURL" (after the file system's URL transformer).
// Error codes travel as the integer message of an error result.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"
#include "bridge/ODLPluginResult.h"
#include "plugins/file/ODLFilesystemURL.h"

namespace odl {

// The FileError codes of the web file-system API (7 and 8 are never produced).
enum ODLFileError : int {
  NOT_FOUND_ERR = 1,
  SECURITY_ERR = 2,
  ABORT_ERR = 3,
  NOT_READABLE_ERR = 4,
  ENCODING_ERR = 5,
  NO_MODIFICATION_ALLOWED_ERR = 6,
  INVALID_STATE_ERR = 7,
  SYNTAX_ERR = 8,
  INVALID_MODIFICATION_ERR = 9,
  QUOTA_EXCEEDED_ERR = 10,
  TYPE_MISMATCH_ERR = 11,
  PATH_EXISTS_ERR = 12,
};

// The domain of the codes above inside an Error (its code is the one the page receives).
inline constexpr const char* kFileErrorDomain = "ODLFileErrorDomain";
[[nodiscard]] inline Failure failWithFileError(int code) {
  return fail(kFileErrorDomain, code, "file error " + std::to_string(code));
}

// What a read gives: the bytes and, when the file system knows it, their MIME type.
struct FileContents {
  Bytes data;
  std::optional<std::string> mimeType;
};

// An error code as the message of a result (IO_EXCEPTION unless another status is given).
inline ODLPluginResult fileErrorResult(int code, unsigned status = ODLCommandStatus_IO_EXCEPTION) {
  return ODLPluginResult::resultWithStatusMessageAsInt(status, code);
}

class ODLFileSystem {
 public:
  using URLTransformer = std::function<std::string(const std::string& url)>;
  using ResultCallback = std::function<void(const ODLPluginResult& result)>;
  // The contents, or an error in kFileErrorDomain whose code the page receives.
  using ReadCallback = std::function<void(Expected<FileContents> contents)>;

  virtual ~ODLFileSystem() = default;

  virtual ODLPluginResult entryForLocalURI(const ODLFilesystemURL& url) = 0;
  // Options: numbers (or booleans) under "create", "exclusive" and "getDir".
  virtual ODLPluginResult getFileForURL(const ODLFilesystemURL& baseURL,
                                        const std::string& requestedPath,
                                        const std::optional<Dictionary>& options) = 0;
  virtual ODLPluginResult getParentForURL(const ODLFilesystemURL& url) = 0;
  virtual ODLPluginResult setMetadataForURL(const ODLFilesystemURL& url,
                                            const Dictionary& metadata) = 0;
  virtual ODLPluginResult removeFileAtURL(const ODLFilesystemURL& url) = 0;
  virtual ODLPluginResult recursiveRemoveFileAtURL(const ODLFilesystemURL& url) = 0;
  virtual ODLPluginResult readEntriesAtURL(const ODLFilesystemURL& url) = 0;
  virtual ODLPluginResult truncateFileAtURL(const ODLFilesystemURL& url,
                                            std::uint64_t position) = 0;
  virtual ODLPluginResult writeToFileAtURL(const ODLFilesystemURL& url, const Bytes& data,
                                           bool append) = 0;
  // Called on the destination's file system with the destination directory's record.
  // `callback` runs exactly once.
  virtual void copyFileToURL(const ODLFilesystemURL& destURL, const std::string& newName,
                             const std::shared_ptr<ODLFileSystem>& srcFs,
                             const ODLFilesystemURL& srcURL, bool copy,
                             ResultCallback callback) = 0;
  // Reads bytes [start, end); end below 0 reads to the end. `callback` runs exactly once.
  virtual void readFileAtURL(const ODLFilesystemURL& url, std::int64_t start, std::int64_t end,
                             ReadCallback callback) = 0;
  // `callback` runs exactly once with OK and the metadata dictionary, or an error.
  virtual void getFileMetadataForURL(const ODLFilesystemURL& url, ResultCallback callback) = 0;
  // Nothing when the item does not exist (for file systems that look it up).
  virtual std::optional<Dictionary> makeEntryForLocalURL(const ODLFilesystemURL& url) = 0;
  virtual Dictionary makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;

  // Optional: the path that names the item on the device (or in the library), when this
  // file system has one.
  virtual std::optional<std::string> filesystemPathForURL(const ODLFilesystemURL& url) {
    (void)url;
    return std::nullopt;
  }
  // Optional: the record of a device path inside this file system.
  virtual std::optional<ODLFilesystemURL> URLforFilesystemPath(const std::string& path) {
    (void)path;
    return std::nullopt;
  }

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const URLTransformer& urlTransformer() const { return urlTransformer_; }
  // Set once, when the file system is registered (before it is used from other threads).
  void setUrlTransformer(URLTransformer transformer) { urlTransformer_ = std::move(transformer); }

 protected:
  std::string transformedURL(const std::string& url) const {
    return urlTransformer_ ? urlTransformer_(url) : url;
  }

 private:
  std::string name_;
  URLTransformer urlTransformer_;
};

}  // namespace odl
