#pragma once
// The file plugin (service "File"): named file systems ("temporary", "persistent",
// "assets-library" and the extra roots), entries addressed by "odlfile" URLs, and the
// actions to resolve, create, list, read, write, truncate, copy, move and remove them.
//
// Other plugins (file transfer, native HTTP) reach it with
//   std::dynamic_pointer_cast<ODLFile>(commandDelegate()->getCommandInstance("File"))
// and use the public operations below; they are safe to call from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "bridge/ODLPlugin.h"
#include "plugins/file/ODLFileSystem.h"
#include "plugins/file/ODLFilesystemURL.h"

namespace odl {

class ODLFile : public ODLPlugin {
 public:
  ODLFile();

  // Builds the registry from the platform's per-application directories and the
  // preferences "iospersistentfilelocation" and "iosextrafilesystems", and installs the
  // "odlfile" URL hook (the HTTP client; web views do not serve the scheme).
  void pluginInitialize() override;

  // ---- Actions ----
  void requestFileSystem(const ODLInvokedUrlCommand& command);
  void requestAllFileSystems(const ODLInvokedUrlCommand& command);
  void requestAllPaths(const ODLInvokedUrlCommand& command);
  void resolveLocalFileSystemURI(const ODLInvokedUrlCommand& command);
  void getFile(const ODLInvokedUrlCommand& command);
  void getDirectory(const ODLInvokedUrlCommand& command);
  void getParent(const ODLInvokedUrlCommand& command);
  void setMetadata(const ODLInvokedUrlCommand& command);
  void remove(const ODLInvokedUrlCommand& command);
  void removeRecursively(const ODLInvokedUrlCommand& command);
  void copyTo(const ODLInvokedUrlCommand& command);
  void moveTo(const ODLInvokedUrlCommand& command);
  void getFileMetadata(const ODLInvokedUrlCommand& command);
  void readEntries(const ODLInvokedUrlCommand& command);
  void readAsText(const ODLInvokedUrlCommand& command);
  void readAsDataURL(const ODLInvokedUrlCommand& command);
  void readAsArrayBuffer(const ODLInvokedUrlCommand& command);
  void readAsBinaryString(const ODLInvokedUrlCommand& command);
  void truncate(const ODLInvokedUrlCommand& command);
  void write(const ODLInvokedUrlCommand& command);
  void testFileExists(const ODLInvokedUrlCommand& command);
  void testDirectoryExists(const ODLInvokedUrlCommand& command);
  void getFreeDiskSpace(const ODLInvokedUrlCommand& command);
  void _getLocalFilesystemPath(const ODLInvokedUrlCommand& command);

  // ---- Operations for other plugins ----
  // A URL argument: "file://" URLs are mapped through their device path (links resolved);
  // anything else is parsed as a file-system URL. Fields are absent when nothing matches.
  ODLFilesystemURL fileSystemURLforArg(const std::string& urlArg) const;
  // The record of a device path in the file system that gives it the shortest full path
  // (the earlier registered wins a tie); nothing when no file system contains the path.
  std::optional<ODLFilesystemURL> fileSystemURLforLocalPath(const std::string& localPath) const;
  // The registered file system the record names; nothing for a record without a name.
  std::shared_ptr<ODLFileSystem> filesystemForURL(const ODLFilesystemURL& url) const;
  std::shared_ptr<ODLFileSystem> fileSystemByName(const std::string& name) const;
  std::optional<Dictionary> makeEntryForPath(const std::string& fullPath,
                                             const std::string& fileSystemName,
                                             bool isDirectory) const;
  std::optional<Dictionary> makeEntryForLocalURL(const ODLFilesystemURL& url) const;
  // Entry of a platform URL ("file://..." or "odlfile://..."), or nothing.
  std::optional<Dictionary> makeEntryForURL(const std::string& url) const;
  // Entry of a device path, or nothing when no file system contains it.
  std::optional<Dictionary> getDirectoryEntry(const std::string& localPath, bool isDirectory) const;
  // Device path (or library name) of a record, from the first file system of that name.
  std::optional<std::string> filesystemPathForURL(const ODLFilesystemURL& url) const;
  static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
  // Appends a file system to the registry (its type number is the registry size before).
  void registerFilesystem(std::shared_ptr<ODLFileSystem> fileSystem);
  std::vector<std::shared_ptr<ODLFileSystem>> fileSystems() const;

  const std::string& rootDocsPath() const { return rootDocsPath_; }
  const std::string& appLibraryPath() const { return appLibraryPath_; }
  const std::string& appTempPath() const { return appTempPath_; }

  // The plugin instance initialised last (the URL hooks reach the registry through it).
  static std::shared_ptr<ODLFile> filePlugin();

 private:
  struct Target {
    ODLFilesystemURL url;
    std::shared_ptr<ODLFileSystem> fileSystem;
  };
  // The URL at `index` and its registered file system; answers NOT_FOUND_ERR when either is
  // missing.
  std::optional<Target> targetForArgument(const ODLInvokedUrlCommand& command,
                                          std::size_t index) const;
  void answer(const ODLPluginResult& result, const ODLInvokedUrlCommand& command) const;
  // Runs `work` on the command delegate's background queue with the plugin held weakly.
  void inBackground(std::function<void(ODLFile& plugin)> work) const;
  void copyOrMove(const ODLInvokedUrlCommand& command, bool copy);
  void removeEntry(const ODLInvokedUrlCommand& command, bool recursive);
  enum class ReadKind { Text, DataURL, ArrayBuffer, BinaryString };
  void readAs(const ODLInvokedUrlCommand& command, ReadKind kind, std::size_t startIndex);
  std::optional<std::uint64_t> freeDiskSpace() const;
  static void removeStalePartialFiles(const std::vector<std::filesystem::path>& folders);
  void registerExtraFilesystems(const std::vector<std::string>& names, const std::string& location);

  mutable std::shared_mutex registryMutex_;
  std::vector<std::shared_ptr<ODLFileSystem>> fileSystems_;
  std::string rootDocsPath_;
  std::string appLibraryPath_;
  std::string appTempPath_;
};

}  // namespace odl
