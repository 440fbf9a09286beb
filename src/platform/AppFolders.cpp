#include "platform/AppFolders.h"

#include <algorithm>
#include <mutex>
#include <set>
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

struct ChosenFiles {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

ChosenFiles& chosenFiles() {
  static ChosenFiles chosen;
  return chosen;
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

std::optional<std::string> pathInsideFolder(const std::string& folder, std::string_view relative) {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
  const std::filesystem::path joined = (base / std::string(relative)).lexically_normal();
  const auto [baseEnd, joinedAt] =
      std::mismatch(base.begin(), base.end(), joined.begin(), joined.end());
  if (baseEnd != base.end() && !baseEnd->empty()) return std::nullopt;
  return joined.string();
}

std::optional<std::filesystem::path> resolveInsideApplicationFolders(std::string_view path) {
  return resolveInsideFolders(path, applicationFolders());
}

void grantUserChosenFile(const std::filesystem::path& path) {
  const auto target = resolved(path);
  if (!target) return;
  auto& chosen = chosenFiles();
  std::lock_guard lock(chosen.mutex);
  chosen.paths.insert(*target);
}

std::optional<std::filesystem::path> resolveHandOverFile(std::string_view path) {
  if (auto inside = resolveInsideApplicationFolders(path)) return inside;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto target = resolved(std::filesystem::path(path));
  if (!target) return std::nullopt;
  auto& chosen = chosenFiles();
  std::lock_guard lock(chosen.mutex);
  if (chosen.paths.count(*target) != 0) return target;
  return std::nullopt;
}

}  // namespace odl
