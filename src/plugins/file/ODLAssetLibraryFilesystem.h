#pragma once
// The read-only file system "assets-library" over the platform photo library
// (platform().service<PhotoLibrary>()). Items can be resolved, read (whole or a byte
// range), described and copied out into a local file system; every change is refused.
// Without a photo library every lookup finds no asset.

#include <memory>
#include <optional>
#include <string>

#include "plugins/file/ODLFileSystem.h"

namespace odl {

class PhotoLibrary;

class ODLAssetLibraryFilesystem : public ODLFileSystem {
 public:
  // The photo-library file system, registered as `name`.
  explicit ODLAssetLibraryFilesystem(std::string name);

  // The photo-library URL of a record ("odlfile://localhost/assets-library/asset/..." ->
  // "assets-library://asset/..."); any other record gives its own URL.
  static std::optional<std::string> assetLibraryURLForLocalURL(const ODLFilesystemURL& url);
  static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);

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
  // Names the item in the library (the URL's path). For a library kept in a folder on disk
  // (the desktop's pictures folder) it is that path inside the folder, and nothing when it
  // would lead out of it.
  std::optional<std::string> filesystemPathForURL(const ODLFilesystemURL& url) override;

 private:
  static std::shared_ptr<PhotoLibrary> library();
};

}  // namespace odl
