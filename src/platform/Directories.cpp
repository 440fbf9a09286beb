/*
 * Resolves an application's data root and hands out the folders below it. Each folder accessor
 * goes through ensure, which creates the folder on every call if it is not there, while root()
 * only returns the stored path.
 */
#include "platform/Directories.h"

#include <cstdlib>
#include <system_error>

namespace odl {

Directories::Directories(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path Directories::defaultRootFor(const std::string& bundleIdentifier) {
  // A variable that is set but empty counts as unset and falls through to the next choice.
  if (const char* dir = std::getenv("ONDREL_DATA_DIR"); dir && *dir) {
    return std::filesystem::path(dir) / bundleIdentifier;
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "ondrel" / bundleIdentifier;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "ondrel" /
         bundleIdentifier;
}

std::filesystem::path Directories::ensure(const std::filesystem::path& path) const {
  // Creation errors are dropped and the path is returned regardless, so a caller notices a failure
  // only when it uses the folder. Missing parents, the root included, are created as well.
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  return path;
}

std::filesystem::path Directories::documents() const { return ensure(root_ / "Documents"); }
std::filesystem::path Directories::library() const { return ensure(root_ / "Library"); }
std::filesystem::path Directories::caches() const { return ensure(root_ / "Library" / "Caches"); }
std::filesystem::path Directories::applicationSupport() const {
  return ensure(root_ / "Library" / "Application Support");
}
std::filesystem::path Directories::temporary() const { return ensure(root_ / "tmp"); }

}  // namespace odl
