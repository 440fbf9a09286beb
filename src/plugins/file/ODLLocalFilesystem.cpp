/*
 * Serves a file system whose items lie below one folder on disk, fsRoot_. A full path is first
 * turned into a native path as text, then containedPath resolves links and gives nothing when the
 * result leaves the root; the URL operations act on that resolved path. Operations that change
 * something also look at readOnly_. Successful lookups, copies and moves go back through
 * makeEntryForPath as the entry a page sees. Replacing writes and copies are built under a hidden
 * name in the target folder and renamed into place, while append and truncate work on the file
 * directly.
 */
#include "plugins/file/ODLLocalFilesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

#include "base/LargeBuffers.h"
#include "base/Log.h"
#include "platform/FileIO.h"
#include "platform/URL.h"
#include "plugins/file/ODLBackupExclusion.h"
#include "plugins/file/ODLFilePaths.h"
#include "plugins/file/ODLFileTypes.h"
#include "plugins/file/ODLResolvedPath.h"

namespace fs = std::filesystem;

namespace odl {
namespace {

// Bytes moved per read when copying out of another kind of file system.
constexpr std::uint64_t kCrossFilesystemChunk = 4 * 1024 * 1024;
constexpr const char* kBackupMetadataKey = "com.apple.MobileBackup";

struct PathInfo {
  bool exists = false;       // something is there (a dangling link counts)
  bool isDirectory = false;  // a directory, or a link to one
  bool isRegular = false;
  std::uint64_t size = 0;
  std::optional<double> modifiedMillis;
  int error = 0;  // errno of the failed lookup
};

PathInfo pathInfo(const std::string& path) {
  PathInfo info;
  struct stat st {};
  // stat follows links, so a link to a folder reports the folder's kind, size and time.
  if (::stat(path.c_str(), &st) == 0) {
    info.exists = true;
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isRegular = S_ISREG(st.st_mode);
    // Folders and other special items report size 0.
    info.size = info.isRegular ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Seconds and nanoseconds are joined to milliseconds: 2 s and 500,000,000 ns give 2500.
    info.modifiedMillis = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                          static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
    return info;
  }
  // errno has to be saved before lstat can overwrite it. A dangling link ends up with exists true
  // and error ENOENT, which is why getFileMetadataForURL looks at both fields.
  info.error = errno;
  info.exists = ::lstat(path.c_str(), &st) == 0;
  return info;
}

std::string errorDescription(int error) {
  return std::generic_category().message(error);
}

bool flagValue(const std::optional<Dictionary>& options, const std::string& key) {
  // This test also proves that the options and the key are present, so the dereference below it is
  // valid. A non-zero number counts as true; a string such as "true" does not count and gives
  // false.
  if (!ODLLocalFilesystem::valueForKeyIsNumber(options, key)) return false;
  const Value& value = *options->find(key);
  return value.isBool() ? value.asBool() : value.asDouble() != 0;
}

// File error code of a failed platform copy or move.
int copyMoveErrorCode(int error) {
  switch (error) {
    case EIO:
    case EFBIG:
      return NOT_READABLE_ERR;
    case ENOSPC:
    case EDQUOT:
      return QUOTA_EXCEEDED_ERR;
    case EACCES:
    case EPERM:
    case EROFS:
      return NO_MODIFICATION_ALLOWED_ERR;
    // The remaining errors, such as a name already in use or a folder that is not empty, are
    // reported as a modification that is not possible.
    default:
      return INVALID_MODIFICATION_ERR;
  }
}

// A hidden name beside `path` for an item that is being put together.
std::string temporarySibling(const std::string& path) {
  // The counter is shared by all threads, while each thread has a generator of its own and so
  // needs no lock for it.
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  const fs::path target(path);
  // The name stays in the target's folder so that the later rename does not cross devices and can
  // replace the target in one step. For "/a/b.txt" it is "/a/.b.txt.odl-partial-" and a number.
  return (target.parent_path() / ("." + target.filename().string() + ".odl-partial-" +
                                  std::to_string(random() ^ ++counter)))
      .string();
}

// Copies a file or a whole directory (without the links inside it); 0 or the errno of the
// failure.
int copyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Links inside a copied folder are left out: copied as links they could name anything,
  // followed they could pull in folders outside the root.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
  return ec ? (ec.value() ? ec.value() : EIO) : 0;
}

void removeQuietly(const std::string& path) {
  // Errors are dropped because callers use this to clean up after a failure they are about to
  // report.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Copies `from` to the new name `to`: the copy is built under a hidden name and renamed into
// place, so a failed copy leaves nothing behind.
int copyItem(const std::string& from, const std::string& to) {
  const std::string partial = temporarySibling(to);
  if (const int error = copyTree(from, partial)) {
    removeQuietly(partial);
    return error;
  }
  if (::rename(partial.c_str(), to.c_str()) != 0) {
    // errno is read before the cleanup, whose own system calls could change it.
    const int error = errno;
    removeQuietly(partial);
    return error;
  }
  return 0;
}

// Moves `from` to `to`, replacing a file or an empty directory there in one step. Across
// devices the item is copied beside the destination first and the source removed last, so
// a failure never loses the source or the old destination.
int moveItem(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  // Only EXDEV, source and destination on different devices, is worth a copy. Any other failure
  // would not be cured by copying and is returned as it is.
  if (errno != EXDEV) return errno;
  if (const int error = copyItem(from, to)) return error;
  std::error_code ec;
  // The source goes last, when the destination is already complete. If this removal fails, an
  // error is returned although the new item is in place, and some or all of the source may remain.
  fs::remove_all(from, ec);
  return ec ? ec.value() : 0;
}

bool isNonEmptyDirectory(const std::string& path) {
  std::error_code ec;
  const fs::directory_iterator it(path, ec);
  // A path that cannot be opened as a folder, a plain file among them, gives false.
  return !ec && it != fs::directory_iterator();
}

// The most one read answers at once: a larger range (a sparse file the page made with
// truncate, say) is refused instead of exhausting memory.
constexpr std::uint64_t kMaxReadBytes = 256ull * 1024 * 1024;

// Reads [start, end) of a regular file without ever allocating more than the file holds.
// NOT_FOUND_ERR when the file cannot be read, NOT_READABLE_ERR when the range is larger than
// one read may answer.
Expected<Bytes> readRange(const std::string& path, std::int64_t start, std::int64_t end) {
  // O_NONBLOCK matters for a named pipe: a plain open for reading would wait there until a writer
  // came. With it the open returns and the file-kind test below turns the pipe away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failWithFileError(NOT_FOUND_ERR);
  struct stat st {};
  // The question goes to the open descriptor, not to the path, so kind and size belong to the very
  // file that is read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failWithFileError(NOT_FOUND_ERR);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A negative start counts as 0. For a file of 10 bytes, start 4 and end 7 give available 6 and
  // wanted 3; end 100 gives 6, end 2 gives 0, and a negative end gives 6. A start of 20 leaves
  // nothing available, which is a success with empty bytes.
  const auto from = static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0));
  const std::uint64_t available = size > from ? size - from : 0;
  std::uint64_t wanted = available;
  if (end >= 0) {
    const auto until = static_cast<std::uint64_t>(end);
    wanted = until > from ? std::min(until - from, available) : 0;
  }
  // The limit applies to the range after it has been cut to the file, so a huge `end` on a small
  // file is accepted. Exactly 256 MiB still passes.
  if (wanted > kMaxReadBytes) {
    ::close(fd);
    log("File too large to read at once: " + std::to_string(wanted) + " bytes");
    return failWithFileError(NOT_READABLE_ERR);
  }
  // Read through a small buffer that stays in the cache and appended: the result is
  // written once, never zero-filled first (a large read spends as long zero-filling as
  // reading).
  Bytes bytes;
  // Reserving the final size up front means the appends below never move the buffer.
  bytes.reserve(static_cast<std::size_t>(wanted));
  adviseHugePages(bytes.data(), bytes.capacity());
  constexpr std::size_t kChunk = 256 * 1024;
  const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
  while (bytes.size() < wanted) {
    const std::size_t got = bytes.size();
    // The offset is worked out from what has already arrived, so a short read simply continues
    // where it stopped. A range of 600 KiB takes reads of 256, 256 and 88 KiB when none of them is
    // short.
    const auto n = ::pread(fd, chunk.get(), std::min<std::uint64_t>(kChunk, wanted - got),
                           static_cast<off_t>(from + got));
    // A signal interrupted the call before any data came; the same range is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return failWithFileError(NOT_FOUND_ERR);
    }
    if (n == 0) break;  // the file became shorter
    bytes.insert(bytes.end(), chunk.get(), chunk.get() + n);
  }
  ::close(fd);
  return bytes;
}

// Runs a read of another file system and waits for its one callback (which may arrive on
// another thread).
Expected<FileContents> readSynchronously(ODLFileSystem& fileSystem, const ODLFilesystemURL& url,
                                         std::int64_t start, std::int64_t end) {
  auto promise = std::make_shared<std::promise<Expected<FileContents>>>();
  auto future = promise->get_future();
  fileSystem.readFileAtURL(url, start, end, [promise](Expected<FileContents> contents) {
    promise->set_value(std::move(contents));
  });
  // The calling thread stops here until the callback has run, so the other file system must not
  // need this thread to deliver it.
  return future.get();
}

}  // namespace

// Trailing slashes are cut from the root, so "/data//" is held as "/data" and a lone "/" stays.
// Path joining adds its own separator, and fullPathForFileSystemPath compares prefixes, so both
// count on this form.
ODLLocalFilesystem::ODLLocalFilesystem(std::string name, std::string root)
    : fsRoot_(std::move(root)) {
  setName(std::move(name));
  while (fsRoot_.size() > 1 && fsRoot_.back() == '/') fsRoot_.pop_back();
}

// ---- Path mapping ----

std::string ODLLocalFilesystem::filesystemPathForFullPath(const std::string& fullPath) const {
  // Resolving ".." on an absolute path keeps the result inside the root.
  const std::string inside = resolveDotComponents("/" + stripQueryParametersFromPath(fullPath));
  // `inside` starts with "/", so the root "/" must not be put before it, or the result would start
  // with "//". Root "/data" with the inner path "/b/" gives "/data/b/", and the next line makes
  // that "/data/b".
  std::string path = fsRoot_ == "/" ? inside : fsRoot_ + inside;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> ODLLocalFilesystem::filesystemPathForURL(const ODLFilesystemURL& url) {
  return filesystemPathForFullPath(url.fullPath().value_or(""));
}

// Gives the native path with its links resolved, or nothing when it lies outside the root or
// cannot be resolved. Text mapping alone is not enough, because a link below the root may point
// elsewhere. With keepLastLink just the parent folder is resolved and the last name put back, so
// removing or moving acts on a link itself and not on the item it names.
std::optional<std::string> ODLLocalFilesystem::containedPath(const std::string& fullPath,
                                                             bool keepLastLink) const {
  const fs::path native = filesystemPathForFullPath(fullPath);
  // The root is resolved too: it may be reached through a link itself, and then resolved items
  // would not compare as lying inside it.
  const auto root = resolveLinks(fsRoot_);
  std::optional<fs::path> resolved;
  // The root is exempt from keepLastLink, because its parent folder lies outside the file system.
  if (keepLastLink && native != fs::path(fsRoot_)) {
    if (auto parent = resolveLinks(native.parent_path())) resolved = *parent / native.filename();
  } else {
    resolved = resolveLinks(native);
  }
  if (!root || !resolved || !isInsideFolder(*resolved, *root)) return std::nullopt;
  return resolved->string();
}

std::optional<std::string> ODLLocalFilesystem::fullPathForFileSystemPath(
    const std::string& path) const {
  // Maps a native path back, with the empty string standing for the root. With root "/data",
  // "/data/a" gives "/a", "/data" gives "", and "/database/x" gives nothing because what follows
  // the prefix does not start with "/".
  if (fsRoot_ == "/") {
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path == "/" ? std::string() : path;
  }
  if (path.compare(0, fsRoot_.size(), fsRoot_) != 0) return std::nullopt;
  std::string rest = path.substr(fsRoot_.size());
  // A sibling folder that merely starts with the root's name is not inside the root.
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return rest;
}

std::optional<ODLFilesystemURL> ODLLocalFilesystem::URLforFullPath(
    const std::optional<std::string>& fullPath) const {
  if (!fullPath) return std::nullopt;
  // The path is escaped before it goes into the URL text, because parsing decodes it again; a "?"
  // or "%" in a file name would otherwise be taken as URL syntax.
  const std::string escaped = escapePathForURL(*fullPath);
  const bool slash = !fullPath->empty() && fullPath->front() == '/';
  const std::string text = std::string(kODLFilesystemURLPrefix) + "://localhost/" + name() +
                           (slash || fullPath->empty() ? "" : "/") + escaped;
  return ODLFilesystemURL::fileSystemURLWithString(text);
}

std::optional<ODLFilesystemURL> ODLLocalFilesystem::URLforFilesystemPath(const std::string& path) {
  // Tidies the text without asking the disk: "/data/./a//b/" becomes "/data/a/b". The prefix
  // comparison needs this, and a path outside the root passes through as nothing.
  std::string normal = fs::path(path).lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return URLforFullPath(fullPathForFileSystemPath(normal));
}

bool ODLLocalFilesystem::valueForKeyIsNumber(const std::optional<Dictionary>& dictionary,
                                             const std::string& key) {
  if (!dictionary) return false;
  const Value* value = dictionary->find(key);
  // Booleans count as well, since flagValue accepts both kinds.
  return value != nullptr && (value->isNumber() || value->isBool());
}

// ---- MIME types ----

std::optional<std::string> ODLLocalFilesystem::getMimeTypeFromPath(
    const std::optional<std::string>& path) {
  return mimeTypeFromPath(path);
}

std::optional<std::string> ODLLocalFilesystem::mimeTypeForFileAtPath(const std::string& path) {
  // The disk is asked just for existence. The type comes from the extension, so contents do not
  // matter, and a missing item gives nothing where an unknown extension gives the default.
  if (!pathInfo(path).exists) return std::nullopt;
  return getMimeTypeFromPath(path).value_or("application/octet-stream");
}

// ---- Entries ----

Dictionary ODLLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) {
  std::string path = fullPath;
  // Full paths of folders end in "/", so "/a" becomes "/a/" and the empty root path becomes "/".
  if (isDirectory && (path.empty() || path.back() != '/')) path += '/';
  const std::string native = filesystemPathForFullPath(path);
  // `isDirectory` is the caller's word and shapes the entry's flags and full path; the native URL
  // follows what is really on disk.
  const bool existingDirectory = pathInfo(native).isDirectory;
  const std::string nativeURL = URL::fileURLWithPath(native, existingDirectory).absoluteString();
  return Dictionary{
      {"isFile", Value(!isDirectory)},
      {"isDirectory", Value(isDirectory)},
      {"name", Value(lossyUtf8(lastPathComponent(stripQueryParametersFromPath(path))))},
      {"fullPath", Value(lossyUtf8(path))},
      {"filesystemName", Value(name())},
      {"nativeURL", Value(transformedURL(nativeURL))},
  };
}

std::optional<Dictionary> ODLLocalFilesystem::makeEntryForLocalURL(const ODLFilesystemURL& url) {
  const auto path = containedPath(url.fullPath().value_or(""));
  if (!path) return std::nullopt;
  const PathInfo info = pathInfo(*path);
  if (!info.exists) return std::nullopt;
  // The contained path serves for the lookup, but the entry is built from the URL's own full path.
  // An item reached through a link is thus reported under the path that was asked for.
  return makeEntryForPath(url.fullPath().value_or(""), info.isDirectory);
}

ODLPluginResult ODLLocalFilesystem::entryForLocalURI(const ODLFilesystemURL& url) {
  if (auto entry = makeEntryForLocalURL(url)) {
    return ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                std::move(*entry));
  }
  return fileErrorResult(NOT_FOUND_ERR);
}

// ---- Get or create ----

ODLPluginResult ODLLocalFilesystem::getFileForURL(const ODLFilesystemURL& baseURL,
                                                  const std::string& requestedPath,
                                                  const std::optional<Dictionary>& options) {
  const bool create = flagValue(options, "create");
  const bool exclusive = flagValue(options, "exclusive");
  const bool getDir = flagValue(options, "getDir");
  // Refused before any path is built: a NUL would end the name early in the system calls, and a
  // colon is not accepted in requested names.
  if (requestedPath.find(':') != std::string::npos ||
      requestedPath.find('\0') != std::string::npos) {
    return fileErrorResult(ENCODING_ERR);
  }
  // Base and request are joined and normalised as text first, and containedPath then checks the
  // outcome against the links on disk. The entry returned at the end uses this joined path, not
  // the resolved one.
  const std::string combined =
      normalizePath(appendPathComponent(baseURL.fullPath().value_or(""), requestedPath));
  const auto url = URLforFullPath(combined);
  if (!url || !url->fullPath()) return fileErrorResult(ENCODING_ERR);
  const auto contained = containedPath(*url->fullPath());
  if (!contained) return fileErrorResult(SECURITY_ERR);
  const std::string native = *contained;
  const PathInfo info = pathInfo(native);

  // The order of these tests decides which error is reported. Exclusive creation of an existing
  // item gives PATH_EXISTS_ERR even on a read-only file system, because the read-only test
  // concerns just items that would have to be made. An existing item asked for with create but
  // without exclusive is left as it is.
  if (info.exists && !create && info.isDirectory != getDir)
    return fileErrorResult(TYPE_MISMATCH_ERR);
  if (!info.exists && !create) return fileErrorResult(NOT_FOUND_ERR);
  if (info.exists && create && exclusive) return fileErrorResult(PATH_EXISTS_ERR);
  if (!info.exists && readOnly_) return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
  if (!info.exists) {
    if (getDir) {
      // mkdir makes a single level, so a missing parent folder is an error and is not created on
      // the way.
      if (::mkdir(native.c_str(), 0777) != 0) {
        log("error creating directory: " + errorDescription(errno));
        return fileErrorResult(ABORT_ERR);
      }
    } else {
      // O_EXCL covers the gap since pathInfo looked: if another process has made the file in
      // between, the open fails instead of taking that file over.
      const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) return fileErrorResult(ABORT_ERR);
      ::close(fd);
    }
  }
  return ODLPluginResult::resultWithStatusMessageAsDictionary(
      ODLCommandStatus_OK, makeEntryForPath(*url->fullPath(), getDir));
}

ODLPluginResult ODLLocalFilesystem::getParentForURL(const ODLFilesystemURL& url) {
  const std::string fullPath = url.fullPath().value_or("");
  std::string parent;
  // The root is its own parent: its empty path skips this block. For "/a" the parent is "/", which
  // is then cleared to the empty form used for the root.
  if (!fullPath.empty()) {
    parent = deletingLastPathComponent(normalizePath(stripQueryParametersFromPath(fullPath)));
    if (parent == "/") parent.clear();
  }
  const auto path = containedPath(parent);
  // A parent outside the root is treated like one that does not exist, so both give NOT_FOUND_ERR.
  const PathInfo info = path ? pathInfo(*path) : PathInfo();
  if (!info.exists) return fileErrorResult(NOT_FOUND_ERR);
  return ODLPluginResult::resultWithStatusMessageAsDictionary(
      ODLCommandStatus_OK, makeEntryForPath(parent, info.isDirectory));
}

ODLPluginResult ODLLocalFilesystem::setMetadataForURL(const ODLFilesystemURL& url,
                                                      const Dictionary& metadata) {
  const Value* flag = metadata.find(kBackupMetadataKey);
  if (flag == nullptr || !(flag->isNumber() || flag->isBool())) {
    return ODLPluginResult::resultWithStatus(ODLCommandStatus_ERROR);
  }
  const bool excluded = flag->isBool() ? flag->asBool() : flag->asDouble() != 0;
  // A read-only file system is given no path, so setExcludedFromBackup is not called and the
  // result is a plain error.
  const auto path = readOnly_ ? std::nullopt : containedPath(url.fullPath().value_or(""));
  const bool done = path && setExcludedFromBackup(*path, excluded);
  return ODLPluginResult::resultWithStatus(done ? ODLCommandStatus_OK : ODLCommandStatus_ERROR);
}

// ---- Remove ----

ODLPluginResult ODLLocalFilesystem::removePath(const std::string& path) {
  // The root folder itself is never removed, whatever full path led to it.
  if (path == fsRoot_) return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
  std::error_code ec;
  struct stat st {};
  // remove_all reports success for a path that is not there, so absence has to be found out first.
  // lstat looks at a link itself, which lets a dangling link be removed.
  if (::lstat(path.c_str(), &st) != 0) {
    ec = std::error_code(errno, std::generic_category());
  } else {
    fs::remove_all(path, ec);
  }
  if (!ec) return ODLPluginResult::resultWithStatus(ODLCommandStatus_OK);
  log("error removing filesystem entry at " + path + ": " + ec.message());
  switch (ec.value()) {
    case ENOENT:
    case ENOTDIR:
      return fileErrorResult(NOT_FOUND_ERR);
    case EACCES:
    case EPERM:
    case EROFS:
      return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
    default:
      return fileErrorResult(ABORT_ERR);
  }
}

ODLPluginResult ODLLocalFilesystem::removeFileAtURL(const ODLFilesystemURL& url) {
  if (readOnly_) return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
  // The last link is kept, so removing a link leaves the item it names alone.
  const auto contained = containedPath(url.fullPath().value_or(""), true);
  if (!contained) return fileErrorResult(SECURITY_ERR);
  const std::string& path = *contained;
  if (path == fsRoot_) return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fileErrorResult(NOT_FOUND_ERR);
  // st comes from lstat, so a link to a full folder is not a directory here and can be removed
  // without the emptiness test.
  if (S_ISDIR(st.st_mode) && isNonEmptyDirectory(path)) {
    return fileErrorResult(INVALID_MODIFICATION_ERR);
  }
  return removePath(path);
}

// Takes the same path as removeFileAtURL but without the test for an empty folder, so everything
// below the item goes with it.
ODLPluginResult ODLLocalFilesystem::recursiveRemoveFileAtURL(const ODLFilesystemURL& url) {
  if (readOnly_) return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
  const auto path = containedPath(url.fullPath().value_or(""), true);
  return path ? removePath(*path) : fileErrorResult(SECURITY_ERR);
}

// ---- Listing ----

ODLPluginResult ODLLocalFilesystem::readEntriesAtURL(const ODLFilesystemURL& url) {
  const auto contained = containedPath(url.fullPath().value_or(""));
  if (!contained) return fileErrorResult(SECURITY_ERR);
  const std::string& directory = *contained;
  std::error_code ec;
  // Fails for a plain file as well as for a missing item; both are reported as not found.
  fs::directory_iterator it(directory, ec);
  if (ec) return fileErrorResult(NOT_FOUND_ERR);
  std::vector<std::pair<std::string, bool>> items;
  // Stepping with an error code does not throw; on failure the iterator jumps to the end and
  // leaves the loop. The check of `ec` after the loop therefore turns a broken-off listing into an
  // error instead of returning part of it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kindError;
    const std::string itemName = it->path().filename().string();
    if (isPartialFileName(itemName)) continue;
    // Follows links, so a link to a folder is listed as a folder. If the kind cannot be found out,
    // as for a dangling link, the item is listed as a file.
    items.emplace_back(itemName, it->is_directory(kindError));
  }
  if (ec) return fileErrorResult(NOT_FOUND_ERR);
  // Name order, so that listings are the same on every run and every file system.
  std::sort(items.begin(), items.end());
  Array entries;
  entries.reserve(items.size());
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  for (const auto& [itemName, isDirectory] : items) {
    const auto fullPath = fullPathForFileSystemPath(prefix + itemName);
    if (fullPath) entries.emplace_back(makeEntryForPath(*fullPath, isDirectory));
  }
  return ODLPluginResult::resultWithStatusMessageAsArray(ODLCommandStatus_OK, std::move(entries));
}

// ---- Truncate and write ----

std::uint64_t ODLLocalFilesystem::truncateFile(const std::string& path, std::uint64_t position) {
  // Without O_CREAT a missing file is not made, and the answer is 0. The result is the length read
  // back after the call: a 3-byte file set to position 5 grows by two zero bytes and answers 5.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  (void)::ftruncate(fd, static_cast<off_t>(position));
  struct stat st {};
  const std::uint64_t length = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  ::fsync(fd);
  ::close(fd);
  return length;
}

ODLPluginResult ODLLocalFilesystem::truncateFileAtURL(const ODLFilesystemURL& url,
                                                      std::uint64_t position) {
  if (readOnly_) return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
  const auto path = containedPath(url.fullPath().value_or(""));
  if (!path) return fileErrorResult(SECURITY_ERR);
  return ODLPluginResult::resultWithStatusMessageAsNSUInteger(ODLCommandStatus_OK,
                                                              truncateFile(*path, position));
}

ODLPluginResult ODLLocalFilesystem::writeToFileAtURL(const ODLFilesystemURL& url, const Bytes& data,
                                                     bool append) {
  if (!url.fullPath()) return fileErrorResult(NOT_FOUND_ERR, ODLCommandStatus_ERROR);
  if (readOnly_) return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR, ODLCommandStatus_ERROR);
  const auto contained = containedPath(*url.fullPath());
  if (!contained) return fileErrorResult(SECURITY_ERR, ODLCommandStatus_ERROR);
  // Writing nothing succeeds with 0 before the disk is touched, so the target is neither created
  // nor emptied.
  if (data.empty()) return ODLPluginResult::resultWithStatusMessageAsInt(ODLCommandStatus_OK, 0);
  const std::string& path = *contained;
  // A replacing write goes to a hidden file beside the target that is renamed over it once
  // complete, so a crash or a full disk never leaves a half-written file under its name.
  const std::string written = append ? path : temporarySibling(path);
  // Appending opens the target itself and creates it if needed. Replacing insists on a new hidden
  // file, so a leftover of the same name makes the open fail and is not written into.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_EXCL);
  const int fd = ::open(written.c_str(), flags, 0666);
  if (fd < 0) return fileErrorResult(INVALID_MODIFICATION_ERR, ODLCommandStatus_ERROR);
  bool done = writeAll(fd, data.data(), data.size());
  // `done` stands last in these two lines so that fsync and close still run after a failed write;
  // the other way round the descriptor would stay open. The sync must come before the rename, so
  // that the name does not move to data that has not reached the disk. An append is not synced.
  done = (append || ::fsync(fd) == 0) && done;
  done = ::close(fd) == 0 && done;
  if (!append) {
    // The rename happens only if each earlier step worked. Otherwise the hidden file is deleted
    // and the old target stays untouched.
    done = done && ::rename(written.c_str(), path.c_str()) == 0;
    if (!done) ::unlink(written.c_str());
  }
  if (!done) return fileErrorResult(INVALID_MODIFICATION_ERR, ODLCommandStatus_ERROR);
  return ODLPluginResult::resultWithStatusMessageAsNSUInteger(ODLCommandStatus_OK, data.size());
}

// ---- Copy and move ----

bool ODLLocalFilesystem::canCopyMoveSrc(const std::string& src, const std::string& dest) {
  // Everything lies below "/", so it can never be the source.
  if (src == "/") return false;
  // Comparing with the slash added tells a child from a neighbour: for source "/a", "/a/b" is
  // refused and "/ab" is allowed. Equal paths pass, and copyOrMoveLocal refuses those itself.
  return dest.compare(0, src.size() + 1, src + "/") != 0;
}

ODLPluginResult ODLLocalFilesystem::copyOrMoveLocal(const std::string& src, const std::string& dest,
                                                    const std::string& destFullPath, bool copy,
                                                    bool srcIsRoot) {
  // The kind is taken before anything changes, because after a move there is nothing left at `src`
  // to ask when the entry is built.
  const PathInfo source = pathInfo(src);
  if (!source.exists) return fileErrorResult(NOT_FOUND_ERR);
  if (dest == src) return fileErrorResult(INVALID_MODIFICATION_ERR);
  const PathInfo target = pathInfo(dest);
  if (source.isDirectory && target.exists && !target.isDirectory) {
    return fileErrorResult(INVALID_MODIFICATION_ERR);
  }
  int error = 0;
  if (copy) {
    // A folder copied into itself would keep meeting its own growing copy.
    if (source.isDirectory && !canCopyMoveSrc(src, dest)) {
      return fileErrorResult(INVALID_MODIFICATION_ERR);
    }
    // A copy never replaces an existing item, while a move may replace a file with a file or an
    // empty folder with a folder.
    if (target.exists) return fileErrorResult(PATH_EXISTS_ERR);
    error = copyItem(src, dest);
  } else {
    // Moving a file system's root would take the whole file system away.
    if (srcIsRoot) return fileErrorResult(NO_MODIFICATION_ALLOWED_ERR);
    if (!source.isDirectory && target.isDirectory) return fileErrorResult(INVALID_MODIFICATION_ERR);
    if (source.isDirectory && !canCopyMoveSrc(src, dest)) {
      return fileErrorResult(INVALID_MODIFICATION_ERR);
    }
    if (target.isDirectory && isNonEmptyDirectory(dest)) {
      return fileErrorResult(INVALID_MODIFICATION_ERR);
    }
    error = moveItem(src, dest);
  }
  if (error != 0) return fileErrorResult(copyMoveErrorCode(error));
  return ODLPluginResult::resultWithStatusMessageAsDictionary(
      ODLCommandStatus_OK, makeEntryForPath(destFullPath, source.isDirectory));
}

ODLPluginResult ODLLocalFilesystem::copyFromOtherFilesystem(ODLFileSystem& srcFs,
                                                            const ODLFilesystemURL& srcURL,
                                                            const std::string& dest,
                                                            const std::string& destFullPath) {
  // Streams the source through a hidden file beside the destination, then renames it over
  // whatever is there: memory stays bounded and a failed copy leaves nothing behind.
  const std::string partial = temporarySibling(dest);
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fileErrorResult(ABORT_ERR);
  int readError = 0;
  bool writeFailed = false;
  for (std::uint64_t offset = 0;;) {
    // Asks for ranges of 4 MiB, starting with [0, 4194304). A source of 10 MiB answers 4, 4 and 2
    // MiB and ends on the short one; one of exactly 8 MiB needs a third, empty answer. Any answer
    // that is not a full chunk counts as the end, so a source must fill each range as long as it
    // has data.
    const auto contents =
        readSynchronously(srcFs, srcURL, static_cast<std::int64_t>(offset),
                          static_cast<std::int64_t>(offset + kCrossFilesystemChunk));
    if (!contents) {
      const auto code = static_cast<int>(contents.error().code);
      // Zero stands for "no error" in readError, so a failure without a code gets
      // NOT_READABLE_ERR; otherwise the cut-off copy would be renamed into place as complete.
      readError = code != 0 ? code : NOT_READABLE_ERR;
      break;
    }
    const Bytes& data = contents->data;
    if (!writeAll(fd, data.data(), data.size())) {
      writeFailed = true;
      break;
    }
    offset += data.size();
    if (data.size() != kCrossFilesystemChunk) break;
  }
  // The system calls stand first in both lines so that they run whatever happened before. A read
  // error takes precedence in the answer over a failed write, sync or close.
  writeFailed = (::fsync(fd) != 0 && !readError) || writeFailed;
  writeFailed = ::close(fd) != 0 || writeFailed;
  if (readError != 0 || writeFailed) {
    ::unlink(partial.c_str());
    return fileErrorResult(readError != 0 ? readError : ABORT_ERR);
  }
  // This replaces a file at the destination. A folder there makes the rename fail, and the hidden
  // file is removed.
  if (::rename(partial.c_str(), dest.c_str()) != 0) {
    ::unlink(partial.c_str());
    return fileErrorResult(ABORT_ERR);
  }
  return ODLPluginResult::resultWithStatusMessageAsDictionary(
      ODLCommandStatus_OK, makeEntryForPath(destFullPath, false));
}

void ODLLocalFilesystem::copyFileToURL(const ODLFilesystemURL& destURL, const std::string& newName,
                                       const std::shared_ptr<ODLFileSystem>& srcFs,
                                       const ODLFilesystemURL& srcURL, bool copy,
                                       ResultCallback callback) {
  // The new name is resolved like a requested path, so it cannot lead outside the root.
  const std::string newFullPath =
      normalizePath(appendPathComponent(destURL.fullPath().value_or(""), newName));
  // Going to the native path and back gives the entry a full path in its plain form, without dot
  // components, query or trailing slash.
  const std::string entryPath =
      fullPathForFileSystemPath(filesystemPathForFullPath(newFullPath)).value_or(newFullPath);
  // From here each branch calls the callback once and returns, so the caller gets exactly one
  // answer, on its own thread.
  if (readOnly_) {
    callback(fileErrorResult(NO_MODIFICATION_ALLOWED_ERR));
    return;
  }
  const auto destDirectory = containedPath(destURL.fullPath().value_or(""));
  const auto newPath = containedPath(newFullPath);
  if (!destDirectory || !newPath) {
    callback(fileErrorResult(SECURITY_ERR));
    return;
  }
  // The destination folder has to exist already; it is not created.
  if (!pathInfo(*destDirectory).exists || !srcFs) {
    callback(fileErrorResult(NOT_FOUND_ERR));
    return;
  }
  // Source and destination may be two different local file systems. Both paths are native by then,
  // so items move between the two roots without going through the chunked read.
  if (const auto local = std::dynamic_pointer_cast<ODLLocalFilesystem>(srcFs)) {
    // Only a move takes something away from the source, so copying out of a read-only file system
    // is allowed.
    if (!copy && local->isReadOnly()) {
      callback(fileErrorResult(NO_MODIFICATION_ALLOWED_ERR));
      return;
    }
    // A copy takes what a link names; a move takes the link itself.
    const auto srcPath = local->containedPath(srcURL.fullPath().value_or(""), !copy);
    if (!srcPath) {
      callback(fileErrorResult(SECURITY_ERR));
      return;
    }
    // srcPath has its links resolved, so it is compared with the resolved root; the plain fsRoot_
    // would not match when the root is reached through a link.
    const bool srcIsRoot = fs::path(*srcPath) == resolveLinks(local->fsRoot());
    callback(copyOrMoveLocal(*srcPath, *newPath, entryPath, copy, srcIsRoot));
    return;
  }
  // Another kind of file system (the photo library): read it, write a new file. The source
  // stays where it is, also for a move.
  callback(copyFromOtherFilesystem(*srcFs, srcURL, *newPath, entryPath));
}

// ---- Read and metadata ----

void ODLLocalFilesystem::readFileAtURL(const ODLFilesystemURL& url, std::int64_t start,
                                       std::int64_t end, ReadCallback callback) {
  const auto contained = containedPath(url.fullPath().value_or(""));
  // value_or works out its argument even when it is not used; the dereference holds because
  // filesystemPathForURL returns a path for any URL.
  const std::string path = contained.value_or(*filesystemPathForURL(url));
  // The extension is that of the resolved path, so a link "x" that names "photo.png" is read as
  // "image/png".
  const std::string mimeType = getMimeTypeFromPath(path).value_or("*/*");
  if (!contained) {
    callback(failWithFileError(SECURITY_ERR));
    return;
  }
  auto bytes = readRange(path, start, end);
  if (!bytes) {
    callback(fail(bytes.error()));
    return;
  }
  // The callback runs before this method returns, so a caller that waits on a future afterwards
  // finds it already filled.
  callback(FileContents{std::move(*bytes), mimeType});
}

void ODLLocalFilesystem::getFileMetadataForURL(const ODLFilesystemURL& url,
                                               ResultCallback callback) {
  const auto contained = containedPath(url.fullPath().value_or(""));
  if (!contained) {
    callback(fileErrorResult(SECURITY_ERR, ODLCommandStatus_ERROR));
    return;
  }
  const std::string& path = *contained;
  const PathInfo info = pathInfo(path);
  // A dangling link exists but carries the error of the failed lookup, so the second test is
  // needed to report it as not found.
  if (!info.exists || info.error != 0) {
    const int error = info.error != 0 ? info.error : ENOENT;
    log("error getting metadata: " + errorDescription(error));
    // A component that is not a folder (ENOTDIR) and a circle of links (ELOOP) also mean that the
    // path leads to no item.
    const bool missing = error == ENOENT || error == ENOTDIR || error == ELOOP;
    callback(fileErrorResult(missing ? NOT_FOUND_ERR : ABORT_ERR, ODLCommandStatus_ERROR));
    return;
  }
  // "fullPath" repeats the path from the URL, while "name" and "type" come from the resolved path.
  // Behind a link they describe the item it names, not the link.
  Dictionary metadata{
      {"fullPath", Value(url.fullPath().value_or(""))},
      {"type", Value(mimeTypeForFileAtPath(path).value_or("application/octet-stream"))},
      {"name", Value(lastPathComponent(path))},
      {"size", Value(static_cast<unsigned long long>(info.size))},
  };
  if (info.modifiedMillis) metadata.set("lastModifiedDate", Value(*info.modifiedMillis));
  callback(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK,
                                                                std::move(metadata)));
}

}  // namespace odl
