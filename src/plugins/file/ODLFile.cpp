/*
 * Serves file actions by turning a URL argument into an ODLFilesystemURL, finding the registered
 * file system by the name in it, and handing the work to that object. pluginInitialize fills the
 * registry, a list guarded by registryMutex_, and has to run first; the order of registration
 * matters, because requestFileSystem picks a file system by its position. Copies, moves, reads and
 * writes go through inBackground, while the other actions call the file system directly. Results
 * find their way back by callback id, and late ones are dropped through weak pointers when the
 * plugin is gone.
 */
#include "plugins/file/ODLFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "base/AsciiCase.h"
#include "base/Base64.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "plugins/file/ODLAssetLibraryFilesystem.h"
#include "plugins/file/ODLBackupExclusion.h"
#include "plugins/file/ODLFilePaths.h"
#include "plugins/file/ODLFileRoots.h"
#include "plugins/file/ODLFileTypes.h"
#include "plugins/file/ODLFilesystemURLProtocol.h"
#include "plugins/file/ODLLocalFilesystem.h"

namespace fs = std::filesystem;

namespace odl {

ODL_REGISTER_CLASS(ODLFile)

namespace {

constexpr const char* kPersistentLocationError =
    "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one "
    "of \"library\" (for new applications) or \"compatibility\" (for compatibility with "
    "previous versions)";

std::mutex gFilePluginMutex;
// Weak, so that this global does not keep the plugin alive after its owner lets go of it.
std::weak_ptr<ODLFile> gFilePlugin;

// A folder in the form the registry keeps it: absolute, links resolved, no trailing "/".
std::string rootPath(const fs::path& folder) {
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so a folder can
  // be passed before it is created, as pluginInitialize does.
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(folder, ec);
  // When resolving fails, "." and ".." are still folded as text, but links stay in the path.
  if (ec) resolved = folder.lexically_normal();
  // The size test in the loop keeps the root folder "/" from becoming an empty string.
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string directoryURL(const fs::path& folder) {
  return URL::fileURLWithPath(rootPath(folder), true).absoluteString();
}

// One character per byte, with the byte's value as its code point (as UTF-8 text).
std::string binaryString(const Bytes& bytes) {
  std::string text;
  // The extra eighth is a guess at the share of bytes from 0x80 up, which take two bytes each;
  // with more of them the string simply grows.
  text.reserve(bytes.size() + bytes.size() / 8);
  for (const std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      // Two bytes are enough for values up to 0xFF. Byte 0xE9, for example, gives 0xC0 | 3 = 0xC3
      // here and 0x80 | 0x29 = 0xA9 below, which is the UTF-8 form of U+00E9.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// Free bytes of the volume that holds `path` (or its folder, for a file not yet made).
std::optional<std::uint64_t> freeSpaceAt(const std::string& path) {
  std::error_code ec;
  // Asking for the space of a path that does not exist fails, so the parent folder gets a second
  // try. That call resets ec, and the last check therefore sees the outcome of the second try
  // alone.
  auto info = fs::space(path, ec);
  if (ec) info = fs::space(fs::path(path).parent_path(), ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(info.available);
}

}  // namespace

// Binds each action name to its method. The strings are what a command is looked up by, so
// renaming a method here must leave its string unchanged.
ODLFile::ODLFile() {
  registerAction("requestFileSystem", &ODLFile::requestFileSystem);
  registerAction("requestAllFileSystems", &ODLFile::requestAllFileSystems);
  registerAction("requestAllPaths", &ODLFile::requestAllPaths);
  registerAction("resolveLocalFileSystemURI", &ODLFile::resolveLocalFileSystemURI);
  registerAction("getFile", &ODLFile::getFile);
  registerAction("getDirectory", &ODLFile::getDirectory);
  registerAction("getParent", &ODLFile::getParent);
  registerAction("setMetadata", &ODLFile::setMetadata);
  registerAction("remove", &ODLFile::remove);
  registerAction("removeRecursively", &ODLFile::removeRecursively);
  registerAction("copyTo", &ODLFile::copyTo);
  registerAction("moveTo", &ODLFile::moveTo);
  registerAction("getFileMetadata", &ODLFile::getFileMetadata);
  registerAction("readEntries", &ODLFile::readEntries);
  registerAction("readAsText", &ODLFile::readAsText);
  registerAction("readAsDataURL", &ODLFile::readAsDataURL);
  registerAction("readAsArrayBuffer", &ODLFile::readAsArrayBuffer);
  registerAction("readAsBinaryString", &ODLFile::readAsBinaryString);
  registerAction("truncate", &ODLFile::truncate);
  registerAction("write", &ODLFile::write);
  registerAction("testFileExists", &ODLFile::testFileExists);
  registerAction("testDirectoryExists", &ODLFile::testDirectoryExists);
  registerAction("getFreeDiskSpace", &ODLFile::getFreeDiskSpace);
  registerAction("_getLocalFilesystemPath", &ODLFile::_getLocalFilesystemPath);
}

// ---- Initialisation ----

std::shared_ptr<ODLFile> ODLFile::filePlugin() {
  // Gives null before pluginInitialize has run and after the plugin is destroyed, so callers have
  // to test the result.
  std::lock_guard lock(gFilePluginMutex);
  return gFilePlugin.lock();
}

// Publishes the plugin, rebuilds the registry and then clears leftovers. "temporary" is registered
// first and "persistent" second, which makes them types 0 and 1 in requestFileSystem when both
// folders could be prepared; the photo library and the extra file systems follow. Moving a
// registration changes these numbers for callers.
void ODLFile::pluginInitialize() {
  {
    std::lock_guard lock(gFilePluginMutex);
    gFilePlugin = std::static_pointer_cast<ODLFile>(shared_from_this());
  }
  ODLFilesystemURLProtocol::registerProtocol();
  {
    // Emptying the list lets the plugin be initialised again without registering each file system
    // twice.
    std::unique_lock lock(registryMutex_);
    fileSystems_.clear();
  }

  Directories& directories = platform().directories();
  // The roots are stored with links resolved, because fileSystemURLforArg resolves links in
  // incoming paths as well and the two forms have to match. rootDocsPath_ also tells freeDiskSpace
  // which volume to measure.
  appLibraryPath_ = rootPath(directories.library() / "files");
  appTempPath_ = rootPath(directories.temporary());
  rootDocsPath_ = rootPath(directories.documents());

  const auto delegate = commandDelegate();
  const Dictionary settings = delegate ? delegate->settings() : Dictionary();
  const std::string location = persistentLocationSetting(settings);

  std::error_code ec;
  fs::create_directories(appTempPath_, ec);
  if (ec) {
    // A failure is logged and start-up goes on, so the remaining file systems stay usable.
    log("Unable to create temporary directory: " + ec.message());
  } else {
    registerFilesystem(std::make_shared<ODLLocalFilesystem>("temporary", appTempPath_));
  }

  if (location == "library") {
    fs::create_directories(appLibraryPath_, ec);
    if (ec) {
      log("Unable to create library directory: " + ec.message());
    } else {
      registerFilesystem(std::make_shared<ODLLocalFilesystem>("persistent", appLibraryPath_));
    }
  } else if (location == "compatibility") {
    // Here the persistent root is the documents folder itself, and no folder is created for it.
    registerFilesystem(std::make_shared<ODLLocalFilesystem>("persistent", rootDocsPath_));
  } else {
    // Start-up stops here: the application cannot tell where its files belong.
    platform().fatalError(kPersistentLocationError);
    // If fatalError returns, the registry holds at most "temporary", and neither the extra file
    // systems nor the clean-up are reached.
    return;
  }

  registerFilesystem(std::make_shared<ODLAssetLibraryFilesystem>(kODLAssetsLibraryScheme));
  registerExtraFilesystems(extraFileSystemNames(settings), location);
  // The persistent folder of the "library" setting needs no entry of its own, since it is the
  // "files" folder inside the library.
  removeStalePartialFiles({directories.documents(), directories.library(), appTempPath_});
}

// Partial files of writes, copies and downloads that a killed process left behind.
void ODLFile::removeStalePartialFiles(const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    std::error_code ec;
    // A folder that is missing or cannot be opened sets ec, and the loop below is then skipped.
    // Links to folders are not followed, so the walk does not leave the given tree through them.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // Matches are gathered first and removed after the walk, because deleting folders under a
    // running iterator could upset it.
    std::vector<fs::path> stale;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // A link is left alone even when its name looks like that of a partial file.
      if (it->is_symlink(ec) || !isPartialFileName(name)) continue;
      stale.push_back(it->path());
    }
    for (const auto& path : stale) {
      std::error_code ignored;
      // A partial folder and a partial file inside it may both be listed. Once the folder is gone,
      // remove_all finds nothing at the inner path and does not count that as an error.
      fs::remove_all(path, ignored);
    }
  }
}

// Adds the file systems named in the settings, in the order listed, after the built-in ones. A
// name without a folder is logged and skipped, so one bad entry does not stop the rest.
void ODLFile::registerExtraFilesystems(const std::vector<std::string>& names,
                                       const std::string& location) {
  Directories& directories = platform().directories();
  const auto listed = [&names](const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // The folder has to exist before the flag can be set on it. Failures of both steps are ignored,
  // and the file system is still registered later.
  const auto prepareNoBackupFolder = [](const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    setExcludedFromBackup(folder.string(), true);
  };
  if (listed("library-nosync")) prepareNoBackupFolder(directories.library() / "NoCloud");
  if (listed("documents-nosync")) prepareNoBackupFolder(directories.documents() / "NoCloud");

  for (const auto& name : names) {
    // These two names belong to file systems set up by pluginInitialize. A second one of the same
    // name could not be reached by name, as fileSystemByName returns the first match, so it is
    // turned down here.
    const auto root = name == "temporary" || name == "persistent"
                          ? std::nullopt
                          : folderForFileSystemName(name, location);
    if (root) {
      auto fileSystem = std::make_shared<ODLLocalFilesystem>(name, rootPath(*root));
      // Set before registration, so that no other thread can find the file system in the registry
      // while it still lacks its read-only state.
      fileSystem->setReadOnly(!isWritableFileSystemName(name));
      registerFilesystem(std::move(fileSystem));
    } else {
      log("Unrecognized extra filesystem identifier: " + name);
    }
  }
}

// Appends to the registry, which fixes the type number of the file system; a null pointer is
// ignored. The URL transformer is installed before the list is touched, so a file system found
// there already has one.
void ODLFile::registerFilesystem(std::shared_ptr<ODLFileSystem> fileSystem) {
  if (!fileSystem) return;
  // Each "nativeURL" goes through the command delegate's transformer of the moment.
  const std::weak_ptr<ODLFile> weakSelf = std::static_pointer_cast<ODLFile>(shared_from_this());
  // The plugin owns the file system and the file system holds this function, so a strong pointer
  // here would form a cycle and neither would be freed. Without a plugin, delegate or transformer
  // the URL passes unchanged.
  fileSystem->setUrlTransformer([weakSelf](const std::string& url) {
    const auto self = weakSelf.lock();
    const auto delegate = self ? self->commandDelegate() : nullptr;
    const auto transformer = delegate ? delegate->urlTransformer() : nullptr;
    return transformer ? transformer(url) : url;
  });
  std::unique_lock lock(registryMutex_);
  fileSystems_.push_back(std::move(fileSystem));
}

// Returns a copy of the list. Callers can loop over it without holding the lock, and the shared
// pointers keep the file systems alive even if the registry is cleared meanwhile.
std::vector<std::shared_ptr<ODLFileSystem>> ODLFile::fileSystems() const {
  std::shared_lock lock(registryMutex_);
  return fileSystems_;
}

// ---- Operations for other plugins ----

std::shared_ptr<ODLFileSystem> ODLFile::fileSystemByName(const std::string& name) const {
  // Names are compared exactly, and the first one registered wins if a name occurs twice.
  std::shared_lock lock(registryMutex_);
  for (const auto& fileSystem : fileSystems_) {
    if (fileSystem->name() == name) return fileSystem;
  }
  return nullptr;
}

// A URL without a file system name, such as an empty ODLFilesystemURL, gives null just like an
// unknown name. The actions rely on this to report bad arguments.
std::shared_ptr<ODLFileSystem> ODLFile::filesystemForURL(const ODLFilesystemURL& url) const {
  if (!url.fileSystemName()) return nullptr;
  return fileSystemByName(*url.fileSystemName());
}

ODLFilesystemURL ODLFile::fileSystemURLforArg(const std::string& urlArg) const {
  if (urlArg.rfind("file://", 0) == 0) {
    const auto url = URL::parse(urlArg);
    if (!url) return ODLFilesystemURL();
    std::error_code ec;
    // A path that runs through a link would not begin with the resolved root of its file system,
    // so links are resolved before the search. The last parts need not exist, which allows URLs of
    // files still to be made.
    fs::path path = fs::weakly_canonical(url->path(), ec);
    if (ec) path = url->path();
    return fileSystemURLforLocalPath(path.string()).value_or(ODLFilesystemURL());
  }
  return ODLFilesystemURL::fileSystemURLWithString(urlArg);
}

// Asks each file system whether it can name the path and keeps the shortest answer, since a
// shorter remainder means a deeper root. Between "/files/a.txt" (12 characters) and "/a.txt" (6)
// the second wins. On equal lengths the one registered earlier stays.
std::optional<ODLFilesystemURL> ODLFile::fileSystemURLforLocalPath(
    const std::string& localPath) const {
  std::optional<ODLFilesystemURL> best;
  for (const auto& fileSystem : fileSystems()) {
    auto candidate = fileSystem->URLforFilesystemPath(localPath);
    if (!candidate || !candidate->fullPath()) continue;
    if (!best || candidate->fullPath()->size() < best->fullPath()->size()) {
      best = std::move(candidate);
    }
  }
  return best;
}

std::optional<Dictionary> ODLFile::makeEntryForPath(const std::string& fullPath,
                                                    const std::string& fileSystemName,
                                                    bool isDirectory) const {
  const auto fileSystem = fileSystemByName(fileSystemName);
  if (!fileSystem) return std::nullopt;
  return fileSystem->makeEntryForPath(fullPath, isDirectory);
}

std::optional<Dictionary> ODLFile::makeEntryForLocalURL(const ODLFilesystemURL& url) const {
  const auto fileSystem = filesystemForURL(url);
  if (!fileSystem) return std::nullopt;
  return fileSystem->makeEntryForLocalURL(url);
}

// Takes the same two URL forms as the actions do, because it goes through fileSystemURLforArg.
std::optional<Dictionary> ODLFile::makeEntryForURL(const std::string& url) const {
  return makeEntryForLocalURL(fileSystemURLforArg(url));
}

// Matches the path as given: unlike fileSystemURLforArg, it resolves no links itself. A path
// outside the registered file systems gives nothing, and isDirectory is taken on trust from the
// caller.
std::optional<Dictionary> ODLFile::getDirectoryEntry(const std::string& localPath,
                                                     bool isDirectory) const {
  const auto url = fileSystemURLforLocalPath(localPath);
  if (!url || !url->fileSystemName() || !url->fullPath()) return std::nullopt;
  return makeEntryForPath(*url->fullPath(), *url->fileSystemName(), isDirectory);
}

// Gives nothing both for an unknown file system and for an item that its file system cannot name
// by a path.
std::optional<std::string> ODLFile::filesystemPathForURL(const ODLFilesystemURL& url) const {
  const auto fileSystem = filesystemForURL(url);
  if (!fileSystem) return std::nullopt;
  return fileSystem->filesystemPathForURL(url);
}

std::optional<std::string> ODLFile::getMimeTypeFromPath(const std::optional<std::string>& path) {
  return ODLLocalFilesystem::getMimeTypeFromPath(path);
}

// ---- Helpers for the actions ----

void ODLFile::answer(const ODLPluginResult& result, const ODLInvokedUrlCommand& command) const {
  sendResult(result, command.callbackId());
}

// Resolves one URL argument to its file system. On failure it has already sent NOT_FOUND_ERR, so
// the caller just returns; sending another result would answer the same command twice.
std::optional<ODLFile::Target> ODLFile::targetForArgument(const ODLInvokedUrlCommand& command,
                                                          std::size_t index) const {
  const auto text = command.stringArgument(index);
  if (text) {
    Target target{fileSystemURLforArg(*text), nullptr};
    target.fileSystem = filesystemForURL(target.url);
    if (target.fileSystem) return target;
  }
  answer(fileErrorResult(NOT_FOUND_ERR), command);
  return std::nullopt;
}

// Runs the work on the delegate's background runner. The plugin is held weakly while the work
// waits and strongly while it runs; if it is gone by then, or if there is no delegate, the work is
// dropped and the command gets no answer.
void ODLFile::inBackground(std::function<void(ODLFile& plugin)> work) const {
  const auto delegate = commandDelegate();
  if (!delegate) return;
  const std::weak_ptr<ODLFile> weakSelf =
      std::static_pointer_cast<ODLFile>(std::const_pointer_cast<ODLPlugin>(shared_from_this()));
  delegate->runInBackground([weakSelf, work = std::move(work)] {
    if (const auto self = weakSelf.lock()) work(*self);
  });
}

std::optional<std::uint64_t> ODLFile::freeDiskSpace() const {
  std::error_code ec;
  const auto info = fs::space(rootDocsPath_, ec);
  // The standard library reports a figure it cannot determine as -1 cast to uintmax_t. Without
  // this test that would pass for an enormous amount of free space.
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::uint64_t>(info.available);
}

// ---- Actions: file systems and paths ----

void ODLFile::requestFileSystem(const ODLInvokedUrlCommand& command) {
  const Value type = command.argumentAtIndex(0);
  const auto size = static_cast<std::uint64_t>(command.argumentAtIndex(1, Value(0)).asInt());
  const auto systems = fileSystems();
  // The type is a position in the registry, so with three file systems 0 to 2 are accepted. The
  // sign is tested before the cast, which would turn -1 into a huge index.
  if (!type.isNumber() || type.asInt() < 0 ||
      static_cast<std::uint64_t>(type.asInt()) >= systems.size()) {
    log("No filesystem of type requested");
    answer(fileErrorResult(NOT_FOUND_ERR, ODLCommandStatus_ERROR), command);
    return;
  }
  // Unknown free space lets the request through. The figure is for the documents volume, whichever
  // file system was asked for.
  if (const auto free = freeDiskSpace(); free && *free < size) {
    answer(fileErrorResult(QUOTA_EXCEEDED_ERR), command);
    return;
  }
  const auto& fileSystem = systems[static_cast<std::size_t>(type.asInt())];
  Dictionary info{
      {"name", Value(fileSystem->name())},
      {"root", Value(fileSystem->makeEntryForPath("/", true))},
  };
  answer(ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK, std::move(info)),
         command);
}

void ODLFile::requestAllFileSystems(const ODLInvokedUrlCommand& command) {
  // The roots come in registry order, so a position in this array equals the type number that
  // requestFileSystem takes.
  Array roots;
  for (const auto& fileSystem : fileSystems()) {
    roots.emplace_back(fileSystem->makeEntryForPath("/", true));
  }
  answer(ODLPluginResult::resultWithStatusMessageAsArray(ODLCommandStatus_OK, std::move(roots)),
         command);
}

void ODLFile::requestAllPaths(const ODLInvokedUrlCommand& command) {
  Directories& directories = platform().directories();
  const fs::path library = directories.library();
  std::error_code ignored;
  // Both folders are made before their URLs are handed out, so that a caller can normally use them
  // at once. The backup flag is set again here because "NoCloud" may have just been created.
  fs::create_directories(library / "Cloud", ignored);
  fs::create_directories(library / "NoCloud", ignored);
  setExcludedFromBackup((library / "NoCloud").string(), true);
  Dictionary paths{
      {"applicationDirectory", Value(directoryURL(platform().mainBundle().bundlePath()))},
      {"applicationStorageDirectory", Value(directoryURL(library.parent_path()))},
      {"dataDirectory", Value(directoryURL(library / "NoCloud"))},
      {"syncedDataDirectory", Value(directoryURL(library / "Cloud"))},
      {"documentsDirectory", Value(directoryURL(directories.documents()))},
      {"cacheDirectory", Value(directoryURL(directories.caches()))},
      {"tempDirectory", Value(directoryURL(directories.temporary()))},
  };
  answer(
      ODLPluginResult::resultWithStatusMessageAsDictionary(ODLCommandStatus_OK, std::move(paths)),
      command);
}

void ODLFile::resolveLocalFileSystemURI(const ODLInvokedUrlCommand& command) {
  const auto text = command.stringArgument(0);
  const ODLFilesystemURL url =
      text ? fileSystemURLforArg(escapeURLText(percentDecode(*text))) : ODLFilesystemURL();
  const auto fileSystem = filesystemForURL(url);
  if (!fileSystem) {
    // An unknown file system is an encoding error in this action, whereas those that use
    // targetForArgument answer NOT_FOUND_ERR.
    answer(fileErrorResult(ENCODING_ERR, ODLCommandStatus_ERROR), command);
    return;
  }
  answer(fileSystem->entryForLocalURI(url), command);
}

void ODLFile::getFile(const ODLInvokedUrlCommand& command) {
  const auto target = targetForArgument(command, 0);
  if (!target) return;
  // The path is tested after the URL, so a command with both wrong gets NOT_FOUND_ERR.
  const auto requestedPath = command.stringArgument(1);
  if (!requestedPath) {
    answer(fileErrorResult(ENCODING_ERR), command);
    return;
  }
  answer(
      target->fileSystem->getFileForURL(target->url, *requestedPath, command.dictionaryArgument(2)),
      command);
}

// Shares the code of getFile by rewriting the arguments: option "getDir" is set to 1, replacing a
// value the caller gave, and the other options are kept. A third argument that is not a dictionary
// is replaced by one.
void ODLFile::getDirectory(const ODLInvokedUrlCommand& command) {
  Array arguments = command.arguments();
  Dictionary options;
  if (arguments.size() > 2 && arguments[2].isDictionary()) options = arguments[2].asDictionary();
  options.set("getDir", Value(1));
  if (arguments.size() > 2) {
    arguments[2] = Value(std::move(options));
  } else {
    // Fills up missing arguments so that the options land at index 2. A command with one argument
    // grows to two and then gets the options as its third; getFile still reports what is missing.
    arguments.resize(2);
    arguments.emplace_back(std::move(options));
  }
  getFile(ODLInvokedUrlCommand(std::move(arguments), command.callbackId(), command.className(),
                               command.methodName()));
}

void ODLFile::getParent(const ODLInvokedUrlCommand& command) {
  if (const auto target = targetForArgument(command, 0)) {
    answer(target->fileSystem->getParentForURL(target->url), command);
  }
}

void ODLFile::setMetadata(const ODLInvokedUrlCommand& command) {
  if (const auto target = targetForArgument(command, 0)) {
    // Missing metadata is passed on as an empty dictionary, and the file system decides what that
    // means.
    answer(target->fileSystem->setMetadataForURL(
               target->url, command.dictionaryArgument(1).value_or(Dictionary())),
           command);
  }
}

void ODLFile::removeEntry(const ODLInvokedUrlCommand& command, bool recursive) {
  const auto target = targetForArgument(command, 0);
  if (!target) return;
  // A URL with no path or an empty one names no item, so the removal is refused before the file
  // system is asked.
  if (target->url.fullPath().value_or("").empty()) {
    answer(fileErrorResult(NO_MODIFICATION_ALLOWED_ERR), command);
    return;
  }
  answer(recursive ? target->fileSystem->recursiveRemoveFileAtURL(target->url)
                   : target->fileSystem->removeFileAtURL(target->url),
         command);
}

void ODLFile::remove(const ODLInvokedUrlCommand& command) {
  removeEntry(command, false);
}

void ODLFile::removeRecursively(const ODLInvokedUrlCommand& command) {
  removeEntry(command, true);
}

// ---- Actions: copy and move ----

void ODLFile::copyOrMove(const ODLInvokedUrlCommand& command, bool copy) {
  const auto srcText = command.stringArgument(0);
  const auto destText = command.stringArgument(1);
  if (!srcText || !destText) {
    answer(fileErrorResult(NOT_FOUND_ERR), command);
    return;
  }
  const ODLFilesystemURL srcURL = fileSystemURLforArg(*srcText);
  const ODLFilesystemURL destURL = fileSystemURLforArg(*destText);
  const auto srcFs = filesystemForURL(srcURL);
  const auto destFs = filesystemForURL(destURL);
  // The name given (a null one is no name), or else the source's own name.
  std::optional<std::string> newName;
  const Value nameArg = command.argumentAtIndex(2);
  // With two arguments, a source ending in "/a.txt" keeps the name "a.txt". A third argument that
  // is null or not a string leaves newName empty, and the command fails with ENCODING_ERR.
  if (nameArg.isString()) {
    newName = nameArg.asString();
  } else if (command.arguments().size() < 3 && srcURL.url()) {
    newName = srcURL.url()->lastPathComponent();
  }
  // A zero byte would end the name early once it is passed to system calls as a C string, so the
  // copy would land under a shorter name.
  if (!newName || newName->empty() || newName->find(':') != std::string::npos ||
      newName->find('\0') != std::string::npos) {
    answer(fileErrorResult(ENCODING_ERR), command);
    return;
  }
  if (!srcFs || !destFs) {
    answer(fileErrorResult(NOT_FOUND_ERR), command);
    return;
  }
  const auto callbackId = command.callbackId();
  // Captures by value, since the command and these locals are gone by the time the work runs.
  inBackground([=](ODLFile& plugin) {
    const std::weak_ptr<ODLPlugin> weakPlugin = plugin.weak_from_this();
    // The destination does the work and is given the source's file system, which lets items pass
    // between different kinds of file system. The callback holds the plugin weakly because it may
    // be called after this work has ended.
    destFs->copyFileToURL(destURL, *newName, srcFs, srcURL, copy,
                          [weakPlugin, callbackId](const ODLPluginResult& result) {
                            if (const auto self = weakPlugin.lock()) {
                              std::static_pointer_cast<ODLFile>(self)->sendResult(result,
                                                                                  callbackId);
                            }
                          });
  });
}

void ODLFile::copyTo(const ODLInvokedUrlCommand& command) {
  copyOrMove(command, true);
}

void ODLFile::moveTo(const ODLInvokedUrlCommand& command) {
  copyOrMove(command, false);
}

// ---- Actions: metadata and listings ----

void ODLFile::getFileMetadata(const ODLInvokedUrlCommand& command) {
  const auto target = targetForArgument(command, 0);
  if (!target) return;
  const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
  const auto callbackId = command.callbackId();
  // The answer comes through a callback that may run later, so it captures the id and a weak
  // pointer instead of the command, which may not live that long.
  target->fileSystem->getFileMetadataForURL(
      target->url, [weakSelf, callbackId](const ODLPluginResult& result) {
        if (const auto self = weakSelf.lock()) {
          std::static_pointer_cast<ODLFile>(self)->sendResult(result, callbackId);
        }
      });
}

void ODLFile::readEntries(const ODLInvokedUrlCommand& command) {
  if (const auto target = targetForArgument(command, 0)) {
    answer(target->fileSystem->readEntriesAtURL(target->url), command);
  }
}

// ---- Actions: reading ----

void ODLFile::readAs(const ODLInvokedUrlCommand& command, ReadKind kind, std::size_t startIndex) {
  const auto target = targetForArgument(command, 0);
  if (!target) return;
  if (kind == ReadKind::Text) {
    const auto encoding = command.stringArgument(1).value_or("UTF-8");
    // The comparison ignores case, so "utf-8" and "UTF-8" both pass, and a missing encoding counts
    // as UTF-8.
    if (asciiLowercase(encoding) != "utf-8") {
      log("Only UTF-8 encodings are currently supported by readAsText");
      answer(fileErrorResult(ENCODING_ERR), command);
      return;
    }
  }
  const auto start = command.argumentAtIndex(startIndex, Value(0)).asInt();
  // A missing start is sent on as 0 and a missing end as -1.
  const auto end = command.argumentAtIndex(startIndex + 1, Value(-1)).asInt();
  const auto callbackId = command.callbackId();
  const auto fileSystem = target->fileSystem;
  const auto url = target->url;
  inBackground([=](ODLFile& plugin) {
    const std::weak_ptr<ODLPlugin> weakPlugin = plugin.weak_from_this();
    fileSystem->readFileAtURL(
        url, start, end, [weakPlugin, kind, callbackId](Expected<FileContents> contents) {
          const auto self = weakPlugin.lock();
          if (!self) return;
          const auto send = [&](ODLPluginResult result) {
            std::static_pointer_cast<ODLFile>(self)->sendResult(std::move(result), callbackId);
          };
          if (!contents) {
            const auto code = static_cast<int>(contents.error().code);
            // An error without a code of its own is sent as NOT_FOUND_ERR, so that a failure does
            // not reach the caller as code 0.
            send(fileErrorResult(code != 0 ? code : NOT_FOUND_ERR));
            return;
          }
          Bytes* data = &contents->data;
          const std::optional<std::string>& mimeType = contents->mimeType;
          switch (kind) {
            case ReadKind::Text:
              // The test sees just the bytes of the requested range. A range that ends between the
              // two bytes of a character such as C3 A9 therefore fails, even if the whole file is
              // valid.
              if (!isValidUtf8(*data)) {
                send(fileErrorResult(ENCODING_ERR));
              } else {
                send(ODLPluginResult::resultWithStatusMessageAsString(
                    ODLCommandStatus_OK, std::string(data->begin(), data->end())));
              }
              return;
            case ReadKind::DataURL:
              // Without a known type the media type is left empty, giving "data:;base64,...".
              send(ODLPluginResult::resultWithStatusMessageAsString(
                  ODLCommandStatus_OK,
                  "data:" + mimeType.value_or("") + ";base64," + base64Encode(*data)));
              return;
            case ReadKind::ArrayBuffer:
              // The contents belong to this callback and are not used again, so the buffer is
              // moved out to avoid copying a large file.
              send(ODLPluginResult::resultWithStatusMessageAsArrayBuffer(ODLCommandStatus_OK,
                                                                         std::move(*data)));
              return;
            case ReadKind::BinaryString:
              // The result travels as text, so raw bytes from 0x80 up are first widened by
              // binaryString; the caller reads each character code as one byte.
              send(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK,
                                                                    binaryString(*data)));
              return;
          }
        });
  });
}

void ODLFile::readAsText(const ODLInvokedUrlCommand& command) {
  readAs(command, ReadKind::Text, 2);
}

void ODLFile::readAsDataURL(const ODLInvokedUrlCommand& command) {
  readAs(command, ReadKind::DataURL, 1);
}

void ODLFile::readAsArrayBuffer(const ODLInvokedUrlCommand& command) {
  readAs(command, ReadKind::ArrayBuffer, 1);
}

void ODLFile::readAsBinaryString(const ODLInvokedUrlCommand& command) {
  readAs(command, ReadKind::BinaryString, 1);
}

// ---- Actions: writing ----

void ODLFile::truncate(const ODLInvokedUrlCommand& command) {
  if (const auto target = targetForArgument(command, 0)) {
    // A missing position counts as 0, which asks for an empty file.
    const auto position = static_cast<std::uint64_t>(command.argumentAtIndex(1, Value(0)).asInt());
    answer(target->fileSystem->truncateFileAtURL(target->url, position), command);
  }
}

void ODLFile::write(const ODLInvokedUrlCommand& command) {
  const Value data = command.argumentAtIndex(1);
  // Tested before the URL is looked at, so wrong data is reported with this text even when the
  // target is unknown too.
  if (!data.isString() && !data.isBytes()) {
    answer(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR,
                                                            std::string("Invalid parameter type")),
           command);
    return;
  }
  const auto target = targetForArgument(command, 0);
  if (!target) return;
  const auto position = static_cast<std::uint64_t>(command.argumentAtIndex(2, Value(0)).asInt());
  const auto callbackId = command.callbackId();
  const auto fileSystem = target->fileSystem;
  const auto url = target->url;
  inBackground([=](ODLFile& plugin) {
    const Bytes bytes =
        data.isBytes() ? data.asBytes() : Bytes(data.asString().begin(), data.asString().end());
    // Empty data at position 0 does not come this way: it goes on to the cut below, which shortens
    // the file to 0 bytes, and then appends nothing.
    if (position == 0 && !bytes.empty()) {
      // The whole file is replaced in one step: the old file stays until the new one is
      // complete.
      plugin.sendResult(fileSystem->writeToFileAtURL(url, bytes, false), callbackId);
      return;
    }
    // A write at a position keeps the bytes before it and replaces everything after it;
    // nothing is cut before the disk is known to hold the new bytes.
    const auto path = fileSystem->filesystemPathForURL(url);
    const auto space = path ? freeSpaceAt(*path) : std::nullopt;
    // Space that the cut would free is not counted: with 5 bytes free, 8 new bytes are refused
    // even if the cut would release 10. When the free space is unknown, the write is tried anyway.
    if (space && *space < bytes.size()) {
      plugin.sendResult(fileErrorResult(QUOTA_EXCEEDED_ERR, ODLCommandStatus_ERROR), callbackId);
      return;
    }
    // The cut has to come first, because the write that follows appends at the end of the file.
    // Writing 3 bytes at position 4 of a 10-byte file cuts it to 4 and leaves 7.
    fileSystem->truncateFileAtURL(url, position);
    plugin.sendResult(fileSystem->writeToFileAtURL(url, bytes, true), callbackId);
  });
}

// ---- Actions: device paths and disk space ----

void ODLFile::testFileExists(const ODLInvokedUrlCommand& command) {
  const auto path = command.stringArgument(0);
  struct stat st {};
  // Expects a plain path, not a URL. Folders count as existing too, and since stat follows links,
  // a link whose target is gone gives 0.
  const bool exists = path && ::stat(path->c_str(), &st) == 0;
  answer(ODLPluginResult::resultWithStatusMessageAsInt(ODLCommandStatus_OK, exists ? 1 : 0),
         command);
}

void ODLFile::testDirectoryExists(const ODLInvokedUrlCommand& command) {
  const auto path = command.stringArgument(0);
  struct stat st {};
  // S_ISDIR is reached after stat has succeeded, so it looks at real data. A link to a folder
  // counts as a folder.
  const bool exists = path && ::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  answer(ODLPluginResult::resultWithStatusMessageAsInt(ODLCommandStatus_OK, exists ? 1 : 0),
         command);
}

// Sends the number of bytes as decimal text. An unknown amount is sent as "0", so the caller
// cannot tell it from a full disk.
void ODLFile::getFreeDiskSpace(const ODLInvokedUrlCommand& command) {
  answer(ODLPluginResult::resultWithStatusMessageAsString(
             ODLCommandStatus_OK, std::to_string(freeDiskSpace().value_or(0))),
         command);
}

// Takes either URL form and answers with the path its file system gives. Missing text, an unknown
// file system and an item without a path all end in the same error text.
void ODLFile::_getLocalFilesystemPath(const ODLInvokedUrlCommand& command) {
  const auto text = command.stringArgument(0);
  const auto path = text ? filesystemPathForURL(fileSystemURLforArg(*text)) : std::nullopt;
  if (!path) {
    answer(ODLPluginResult::resultWithStatusMessageAsString(
               ODLCommandStatus_ERROR, std::string("Cannot resolve URL to a file")),
           command);
    return;
  }
  answer(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, *path), command);
}

}  // namespace odl
