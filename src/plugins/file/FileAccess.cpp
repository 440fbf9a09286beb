/*
 * Decides whether a path or URL names a file inside one of the permitted root folders and returns
 * its resolved native path or an error. forApplication() gathers the roots from the settings and
 * the platform; resolve() reduces each accepted form of input to an absolute path, and
 * resolvePath() makes the decision for all of them. Roots are stored with links resolved because
 * they are compared with resolved paths.
 */
#include "plugins/file/FileAccess.h"

#include <system_error>

#include "platform/PhotoLibrary.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "plugins/file/ODLFilePaths.h"
#include "plugins/file/ODLFileRoots.h"
#include "plugins/file/ODLFilesystemURL.h"
#include "plugins/file/ODLResolvedPath.h"

namespace fs = std::filesystem;

namespace odl {
namespace {

constexpr const char* kOutside = "Path is outside the application's folders";
constexpr const char* kReadOnly = "Path is read-only";
constexpr const char* kNotAPath = "Not a file path or file URL";

// A root folder in the form containment compares: absolute, links resolved.
fs::path resolvedRoot(const fs::path& folder) {
  std::error_code ec;
  // weakly_canonical also accepts a folder whose last components do not exist yet; on an error the
  // path is only tidied as text.
  fs::path resolved = fs::weakly_canonical(folder, ec);
  return ec ? folder.lexically_normal() : resolved;
}

}  // namespace

FileAccess FileAccess::forApplication(const Dictionary& settings) {
  std::vector<Root> roots;
  const std::string location = persistentLocationSetting(settings);
  const auto add = [&](const std::string& name) {
    if (const auto folder = folderForFileSystemName(name, location)) {
      roots.push_back({name, resolvedRoot(*folder), isWritableFileSystemName(name)});
    }
  };
  // The application's own folders are always reachable; the listed extra roots add to them.
  for (const char* name : {"temporary", "persistent", "library", "documents", "cache", "bundle"}) {
    add(name);
  }
  for (const auto& name : extraFileSystemNames(settings)) add(name);
  if (const auto library = platform().service<PhotoLibrary>()) {
    if (const auto folder = library->picturesFolder()) {
      // The empty name keeps this root out of rootNamed(), so it is reached by native path or file
      // URL only.
      roots.push_back({"", resolvedRoot(*folder), false});
    }
  }
  return FileAccess(std::move(roots));
}

FileAccess::FileAccess(std::vector<Root> roots) : roots_(std::move(roots)) {
  for (auto& root : roots_) root.path = resolvedRoot(root.path);
}

const FileAccess::Root* FileAccess::rootNamed(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const auto& root : roots_) {
    if (root.name == name) return &root;
  }
  return nullptr;
}

Expected<fs::path> FileAccess::resolvePath(const std::string& nativePath, Mode mode) const {
  // An embedded NUL is refused because system calls end a path there and would open a different
  // file from the one checked.
  if (nativePath.empty() || nativePath.front() != '/' ||
      nativePath.find('\0') != std::string::npos) {
    return fail(kNotAPath);
  }
  const auto resolved = resolveLinks(nativePath);
  if (!resolved) {
    return fail(kOutside);
  }
  // The innermost root decides, so the bundle stays read-only under a listed "root".
  const Root* innermost = nullptr;
  for (const auto& root : roots_) {
    if (!isInsideFolder(*resolved, root.path)) continue;
    // Roots that contain the same path lie on one line of parents, so the longest is the deepest.
    // With "/" writable and "/app/bundle" read-only, writing "/app/bundle/x" selects the second
    // and fails with kReadOnly.
    if (innermost == nullptr || root.path.native().size() > innermost->path.native().size()) {
      innermost = &root;
    }
  }
  if (innermost != nullptr && (mode == Mode::Read || innermost->writable)) return *resolved;
  return fail(innermost != nullptr ? kReadOnly : kOutside);
}

Expected<fs::path> FileAccess::resolve(std::string_view pathOrURL, Mode mode) const {
  const std::string text(pathOrURL);
  if (!text.empty() && text.front() == '/') return resolvePath(text, mode);
  const auto url = URL::parse(text);
  if (url && url->isFileURL()) {
    const std::string host = url->host().value_or("");
    // A file URL with another host names a file on another machine, so its path must not be taken
    // as a local one.
    if (!host.empty() && host != "localhost") {
      return fail(kNotAPath);
    }
    return resolvePath(url->path(), mode);
  }
  const ODLFilesystemURL fileSystemURL(text);
  if (url && fileSystemURL.fileSystemName()) {
    if (const Root* root = rootNamed(*fileSystemURL.fileSystemName())) {
      // The photo library has no root of its name, so its URLs never resolve to a path.
      const std::string inside =
          stripQueryParametersFromPath(fileSystemURL.fullPath().value_or(""));
      // The joined path goes through the full check, since the part taken from the URL can itself
      // contain ".." or lead through a link.
      return resolvePath(root->path.string() + "/" + inside, mode);
    }
  }
  return fail(kNotAPath);
}

}  // namespace odl
