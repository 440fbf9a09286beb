#include "platform/AppFolders.h"

#include <algorithm>
#include <system_error>

#include "platform/Platform.h"

namespace odl {
namespace {

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto result = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return result;
}

// True when `path` is `folder` or lies below it (both resolved).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto folderEnd =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
  return folderEnd == folder.end();
}

}  // namespace

std::vector<std::filesystem::path> applicationFolders() {
  if (!hasPlatform()) return {};
  Directories& directories = platform().directories();
  return {platform().mainBundle().bundlePath(), directories.documents(), directories.library(),
          directories.caches(), directories.temporary()};
}

std::optional<std::filesystem::path> resolveInsideFolders(
    std::string_view path, const std::vector<std::filesystem::path>& folders) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto target = resolved(std::filesystem::path(path));
  if (!target) return std::nullopt;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    const auto root = resolved(folder);
    if (root && isWithin(*target, *root)) return target;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resolveInsideApplicationFolders(std::string_view path) {
  return resolveInsideFolders(path, applicationFolders());
}

}  // namespace odl
