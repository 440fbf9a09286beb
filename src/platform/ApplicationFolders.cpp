/*
 * Resolves a path, then looks for it in a process-wide set of granted files and, failing that,
 * under the bundle folder and the application's root folder. Grants and lookups resolve paths the
 * same way, so different spellings of one file meet in the set, which its mutex guards. Callers
 * get back the resolved path, the one that was actually checked, and should use that.
 */
#include "platform/ApplicationFolders.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/Platform.h"

namespace odl {
namespace fs = std::filesystem;
namespace {

struct ChosenFiles {
  std::mutex mutex;
  std::set<fs::path> paths;
};

ChosenFiles& chosenFiles() {
  static auto* const chosen = new ChosenFiles();  // never destroyed
  return *chosen;
}

fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : result;
}

}  // namespace

std::optional<fs::path> resolveInside(const fs::path& path, const fs::path& root) {
  if (!path.is_absolute()) return std::nullopt;
  const fs::path target = resolved(path);
  const fs::path base = resolved(root);
  // Compares whole path components, so root /a/b rejects /a/bc but accepts /a/b itself.
  const auto mismatch = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  if (mismatch.first != base.end()) return std::nullopt;
  return target;
}

std::optional<fs::path> resolveInsideApplicationFolders(const fs::path& path) {
  if (!hasPlatform() || !path.is_absolute()) return std::nullopt;
  {
    auto& chosen = chosenFiles();
    std::lock_guard lock(chosen.mutex);
    const fs::path target = resolved(path);
    if (chosen.paths.count(target) != 0) return target;
  }
  Directories& directories = platform().directories();
  for (const fs::path& root : {platform().mainBundle().bundlePath(), directories.root()}) {
    if (auto inside = resolveInside(path, root)) return inside;
  }
  return std::nullopt;
}

void grantUserChosenFile(const fs::path& path) {
  auto& chosen = chosenFiles();
  std::lock_guard lock(chosen.mutex);
  chosen.paths.insert(resolved(path));
}

}  // namespace odl
