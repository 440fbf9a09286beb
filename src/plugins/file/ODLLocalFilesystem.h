#pragma once
// A file system of the file plugin rooted at a folder of the device ("temporary",
// "persistent", "documents", "cache", "root", ...). Every operation goes straight to the
// disk; the object holds no open files and no cache, so it is safe to use from any thread.
//
// Full paths never reach outside the root: ".." components are resolved before a full path
// becomes a device path, a device path only maps back when it lies inside the root, and
// every operation acts only on paths whose links resolve inside the root (SECURITY_ERR
// otherwise).

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/file/ODLFileSystem.h"

namespace odl {

class ODLLocalFilesystem : public ODLFileSystem {
 public:
  // The file system `name` over the device folder `root`; a trailing "/" is dropped (except "/").
  ODLLocalFilesystem(std::string name, std::string root);

  const std::string& fsRoot() const { return fsRoot_; }
  // A read-only file system (the bundle) refuses every change with
  // NO_MODIFICATION_ALLOWED_ERR.
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool isReadOnly() const { return readOnly_; }
  // The native path of a full path with its links resolved, when that stays inside the
  // root; nothing when ".." or a link leads out. With `keepLastLink` the last component is
  // taken as it is (removing or moving a link acts on the link, not on what it names).
  std::optional<std::string> containedPath(const std::string& fullPath,
                                           bool keepLastLink = false) const;

  // ---- Path mapping ----
  // The device path of a full path (query removed, ".." resolved, inside the root).
  std::string filesystemPathForFullPath(const std::string& fullPath) const;
  std::optional<std::string> filesystemPathForURL(const ODLFilesystemURL& url) override;
  // The full path ("/..." or "" for the root itself) of a device path inside the root.
  std::optional<std::string> fullPathForFileSystemPath(const std::string& path) const;
  // "odlfile://localhost/NAME/ESCAPED-PATH" parsed as a record.
  std::optional<ODLFilesystemURL> URLforFullPath(const std::optional<std::string>& fullPath) const;
  std::optional<ODLFilesystemURL> URLforFilesystemPath(const std::string& path) override;
  // True when the dictionary holds a number (or a boolean) under `key`.
  static bool valueForKeyIsNumber(const std::optional<Dictionary>& dictionary,
                                  const std::string& key);

  // ---- MIME types ----
  static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
  // Nothing when no item exists at `path`; "application/octet-stream" for unknown types.
  static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);

  // Sets the length of an existing file; the new length, or 0 when it cannot be opened.
  static std::uint64_t truncateFile(const std::string& path, std::uint64_t position);
  // Whether copying or moving `src` to `dest` would put a directory inside itself.
  static bool canCopyMoveSrc(const std::string& src, const std::string& dest);

  // ---- ODLFileSystem ----
  ODLPluginResult entryForLocalURI(const ODLFilesystemURL& url) override;
  ODLPluginResult getFileForURL(const ODLFilesystemURL& baseURL, const std::string& requestedPath,
                                const std::optional<Dictionary>& options) override;
  ODLPluginResult getParentForURL(const ODLFilesystemURL& url) override;
  ODLPluginResult setMetadataForURL(const ODLFilesystemURL& url,
                                    const Dictionary& metadata) override;
  ODLPluginResult removeFileAtURL(const ODLFilesystemURL& url) override;
  ODLPluginResult recursiveRemoveFileAtURL(const ODLFilesystemURL& url) override;
  ODLPluginResult readEntriesAtURL(const ODLFilesystemURL& url) override;
  ODLPluginResult truncateFileAtURL(const ODLFilesystemURL& url, std::uint64_t position) override;
  ODLPluginResult writeToFileAtURL(const ODLFilesystemURL& url, const Bytes& data,
                                   bool append) override;
  void copyFileToURL(const ODLFilesystemURL& destURL, const std::string& newName,
                     const std::shared_ptr<ODLFileSystem>& srcFs, const ODLFilesystemURL& srcURL,
                     bool copy, ResultCallback callback) override;
  void readFileAtURL(const ODLFilesystemURL& url, std::int64_t start, std::int64_t end,
                     ReadCallback callback) override;
  void getFileMetadataForURL(const ODLFilesystemURL& url, ResultCallback callback) override;
  std::optional<Dictionary> makeEntryForLocalURL(const ODLFilesystemURL& url) override;
  Dictionary makeEntryForPath(const std::string& fullPath, bool isDirectory) override;

 private:
  ODLPluginResult removePath(const std::string& path);
  ODLPluginResult copyOrMoveLocal(const std::string& src, const std::string& dest,
                                  const std::string& destFullPath, bool copy, bool srcIsRoot);
  ODLPluginResult copyFromOtherFilesystem(ODLFileSystem& srcFs, const ODLFilesystemURL& srcURL,
                                          const std::string& dest, const std::string& destFullPath);

  std::string fsRoot_;
  bool readOnly_ = false;
};

}  // namespace odl
