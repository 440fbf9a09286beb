/*
 * Presents the photo library as a read-only file system. Reading and metadata requests first turn
 * the local URL into an asset URL, then look the asset up in the PhotoLibrary service and answer
 * through a callback. Entries are built from the URL alone, without a lookup. Operations that
 * would change the library, as well as directory listing, parent lookup and getFile, are answered
 * with fixed errors.
 */
#include "plugins/file/ODLAssetLibraryFilesystem.h"

#include <algorithm>
#include <filesystem>

#include "base/Log.h"
#include "platform/AppFolders.h"
#include "platform/PhotoLibrary.h"
#include "platform/Platform.h"
#include "plugins/file/ODLFilePaths.h"
#include "plugins/file/ODLFileTypes.h"

namespace odl {
namespace {

constexpr const char* kAssetsLibraryFilePrefix = "odlfile://localhost/assets-library";

ODLPluginResult malformed(const char* message) {
  return ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_MALFORMED_URL_EXCEPTION,
                                                          std::string(message));
}

}  // namespace

ODLAssetLibraryFilesystem::ODLAssetLibraryFilesystem(std::string name) {
  setName(std::move(name));
}

// The service is fetched anew for each call and may be null, so callers have to test it.
std::shared_ptr<PhotoLibrary> ODLAssetLibraryFilesystem::library() {
  return hasPlatform() ? platform().service<PhotoLibrary>() : nullptr;
}

std::optional<std::string> ODLAssetLibraryFilesystem::assetLibraryURLForLocalURL(
    const ODLFilesystemURL& url) {
  if (!url.url()) return std::nullopt;
  const std::string& text = url.url()->absoluteString();
  // Only local URLs are rewritten; a URL of another scheme is returned unchanged. After the prefix
  // is cut off, a rest of "/asset/a.jpg" joined to ":/" yields the asset scheme followed by
  // "://asset/a.jpg", so the slash that starts the rest completes the "://".
  if (url.url()->scheme() == kODLFilesystemURLPrefix) {
    const std::string prefix = kAssetsLibraryFilePrefix;
    const std::string rest = text.compare(0, prefix.size(), prefix) == 0
                                 ? text.substr(prefix.size())
                                 : url.fullPath().value_or("");
    const std::string assetURL = std::string(kODLAssetsLibraryScheme) + ":/" + rest;
    // Text that does not parse as a URL gives nothing, which the reading and metadata methods
    // report as NOT_FOUND_ERR.
    if (!URL::parse(assetURL)) return std::nullopt;
    return assetURL;
  }
  return text;
}

std::optional<std::string> ODLAssetLibraryFilesystem::getMimeTypeFromPath(
    const std::optional<std::string>& path) {
  return mimeTypeFromPath(path);
}

// ---- Entries ----

Dictionary ODLAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath,
                                                       bool isDirectory) {
  std::string path = fullPath;
  // Directory paths end in exactly one added slash when they lack it: "/a" becomes "/a/" and an
  // empty path becomes "/".
  if (isDirectory && (path.empty() || path.back() != '/')) path += '/';
  const std::string assetURL = std::string(kODLAssetsLibraryScheme) + ":/" + path;
  // The parsed form is preferred for nativeURL, but an address that does not parse is still
  // reported as its raw text.
  const auto parsed = URL::parse(assetURL);
  return Dictionary{
      {"isFile", Value(!isDirectory)},
      {"isDirectory", Value(isDirectory)},
      {"name", Value(lastPathComponent(path))},
      {"fullPath", Value(path)},
      {"filesystemName", Value(name())},
      {"nativeURL", Value(transformedURL(parsed ? parsed->absoluteString() : assetURL))},
  };
}

std::optional<Dictionary> ODLAssetLibraryFilesystem::makeEntryForLocalURL(
    const ODLFilesystemURL& url) {
  // The entry is always marked as a file, and since the library is not asked, having an entry does
  // not prove that the asset exists.
  return makeEntryForPath(url.fullPath().value_or(""), false);
}

ODLPluginResult ODLAssetLibraryFilesystem::entryForLocalURI(const ODLFilesystemURL& url) {
  // The dereference relies on makeEntryForLocalURL() returning a value for every URL; if it ever
  // returns nothing, a check is needed here.
  return ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                              *makeEntryForLocalURL(url));
}

std::optional<std::string> ODLAssetLibraryFilesystem::filesystemPathForURL(
    const ODLFilesystemURL& url) {
  // An asset URL supplies its own path, while a local URL supplies the path inside this file
  // system.
  std::string path = url.url() && url.url()->scheme() == kODLAssetsLibraryScheme
                         ? url.url()->path()
                         : url.fullPath().value_or("");
  if (!path.empty() && path.back() == '/') path.pop_back();
  // A library kept in a folder on disk names its items by paths inside that folder, and by
  // no other: "..", links and absolute-looking names never lead out of it.
  const auto photos = library();
  const auto folder = photos ? photos->picturesFolder() : std::nullopt;
  // Without a pictures folder there is nothing on disk to confine the path to, so the result is
  // the library's path for the item and not a native file path.
  if (!folder) return path;
  // With the folder "/pics", the path "/a/b.jpg" is tried as "/pics//a/b.jpg", where the doubled
  // slash makes no difference. A path that resolves outside the folder gives nothing.
  const auto inside = resolveInsideFolders(*folder + "/" + path, {std::filesystem::path(*folder)});
  if (!inside) return std::nullopt;
  return inside->string();
}

// ---- Refused operations ----

ODLPluginResult ODLAssetLibraryFilesystem::getFileForURL(const ODLFilesystemURL&,
                                                         const std::string&,
                                                         const std::optional<Dictionary>&) {
  return malformed("getFile not supported for assets-library URLs.");
}

ODLPluginResult ODLAssetLibraryFilesystem::getParentForURL(const ODLFilesystemURL&) {
  // This refusal carries a file error code, whereas getFile, readEntries and removeRecursively
  // answer with a malformed-URL status and a message.
  return fileErrorResult(NOT_READABLE_ERR);
}

ODLPluginResult ODLAssetLibraryFilesystem::setMetadataForURL(const ODLFilesystemURL&,
                                                             const Dictionary&) {
  return ODLPluginResult::resultWithStatus(ODLCommandStatus_ERROR);
}

ODLPluginResult ODLAssetLibraryFilesystem::removeFileAtURL(const ODLFilesystemURL&) {
  return fileErrorResult(INVALID_MODIFICATION_ERR);
}

ODLPluginResult ODLAssetLibraryFilesystem::recursiveRemoveFileAtURL(const ODLFilesystemURL&) {
  return malformed("removeRecursively not supported for assets-library URLs.");
}

ODLPluginResult ODLAssetLibraryFilesystem::readEntriesAtURL(const ODLFilesystemURL&) {
  return malformed("readEntries not supported for assets-library URLs.");
}

ODLPluginResult ODLAssetLibraryFilesystem::truncateFileAtURL(const ODLFilesystemURL&,
                                                             std::uint64_t) {
  return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
}

ODLPluginResult ODLAssetLibraryFilesystem::writeToFileAtURL(const ODLFilesystemURL&, const Bytes&,
                                                            bool) {
  return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
}

void ODLAssetLibraryFilesystem::copyFileToURL(const ODLFilesystemURL&, const std::string&,
                                              const std::shared_ptr<ODLFileSystem>&,
                                              const ODLFilesystemURL&, bool,
                                              ResultCallback callback) {
  // The callback runs before this method returns, so callers must be ready for an immediate
  // answer.
  callback(fileErrorResult(INVALID_MODIFICATION_ERR));
}

// ---- Reading ----

void ODLAssetLibraryFilesystem::readFileAtURL(const ODLFilesystemURL& url, std::int64_t start,
                                              std::int64_t end, ReadCallback callback) {
  const auto assetURL = assetLibraryURLForLocalURL(url);
  const auto photos = library();
  // An address that cannot be converted and a missing library look the same to the caller, and
  // both are answered before the method returns.
  if (!assetURL || !photos) {
    callback(failWithFileError(NOT_FOUND_ERR));
    return;
  }
  // The lambda holds the library so that it still exists when the lookup answers and the bytes are
  // read from it.
  photos->assetForURL(*assetURL, [photos, start, end, callback](const PhotoLibrary::Lookup& found) {
    switch (found.status) {
      case PhotoLibrary::LookupStatus::NotFound:
        callback(failWithFileError(NOT_FOUND_ERR));
        return;
      case PhotoLibrary::LookupStatus::Failed:
        // The library's own description goes to the log only; the caller receives just the error
        // code.
        log("Error: " + found.errorDescription);
        callback(failWithFileError(SECURITY_ERR));
        return;
      case PhotoLibrary::LookupStatus::Found:
        break;
    }
    // A negative start is treated as the beginning of the asset.
    const auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0));
    // The end is exclusive: start 10 and end 30 read 20 bytes from offset 10, and start -5 and end
    // 30 read 30 bytes from offset 0. When end is not greater than start, as with 0 and 0, the
    // asset's full size is requested.
    const std::uint64_t count =
        end > start ? static_cast<std::uint64_t>(end - std::max<std::int64_t>(start, 0))
                    : found.asset.size;
    auto bytes = photos->readBytes(found.asset, offset, count);
    if (!bytes) {
      log("Error: " + bytes.error().message);
      callback(failWithFileError(NOT_READABLE_ERR));
      return;
    }
    // The type reported with the contents is the library's own, not one derived from the file name
    // as in the metadata.
    callback(FileContents{std::move(*bytes), found.asset.mimeType});
  });
}

void ODLAssetLibraryFilesystem::getFileMetadataForURL(const ODLFilesystemURL& url,
                                                      ResultCallback callback) {
  const auto assetURL = assetLibraryURLForLocalURL(url);
  const auto photos = library();
  if (!assetURL || !photos) {
    callback(fileErrorResult(NOT_FOUND_ERR));
    return;
  }
  // The path is copied now because the lookup may answer after the caller's URL is gone.
  const std::string fullPath = url.fullPath().value_or("");
  // The lambda captures no pointer to this file system, so its answer does not depend on the
  // object still existing. The type lookup inside works without one because it is a static member.
  photos->assetForURL(*assetURL, [fullPath, callback](const PhotoLibrary::Lookup& found) {
    switch (found.status) {
      case PhotoLibrary::LookupStatus::NotFound:
        callback(fileErrorResult(NOT_FOUND_ERR));
        return;
      case PhotoLibrary::LookupStatus::Failed:
        // Unlike a failed read, a failed metadata lookup passes the library's description on to
        // the caller.
        callback(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_IO_EXCEPTION,
                                                                  found.errorDescription));
        return;
      case PhotoLibrary::LookupStatus::Found:
        break;
    }
    const PhotoAsset& asset = found.asset;
    Dictionary metadata{
        {"size", Value(static_cast<unsigned long long>(asset.size))},
        {"fullPath", Value(fullPath)},
        {"name", Value(asset.fileName)},
    };
    // The library's own type stands in for names the type database does not know.
    metadata.set("type", Value(getMimeTypeFromPath(asset.fileName).value_or(asset.mimeType)));
    // The key is left out when the library knows no date, so readers of the dictionary must allow
    // for its absence.
    if (asset.dateMillis) metadata.set("lastModifiedDate", Value(*asset.dateMillis));
    callback(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                  std::move(metadata)));
  });
}

}  // namespace odl
