/*
 * Turns an absolute path into a link-free form and tests, on text alone, whether one path equals
 * or lies under another. The test means something only when both paths were resolved first.
 */
#include "plugins/file/ODLResolvedPath.h"

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace odl {

std::optional<fs::path> resolveLinks(const fs::path& path) {
  fs::path resolved = "/";
  bool missing = false;
  for (const auto& component : path.relative_path()) {
    const std::string text = component.string();
    if (text.empty() || text == ".") continue;
    if (text == "..") return std::nullopt;
    fs::path candidate = resolved / component;
    // Below a missing component nothing can exist, so the rest is appended without asking the
    // disk; ".." is still refused.
    if (missing) {
      resolved = std::move(candidate);
      continue;
    }
    std::error_code ec;
    const auto status = fs::symlink_status(candidate, ec);
    if (fs::is_symlink(status)) {
      resolved = fs::canonical(candidate, ec);
      if (ec) return std::nullopt;
    } else if (status.type() == fs::file_type::not_found) {
      // Tested ahead of ec, because a missing component may set ec as well.
      missing = true;
      resolved = std::move(candidate);
    } else if (ec) {
      return std::nullopt;
    } else {
      resolved = std::move(candidate);
    }
  }
  return resolved;
}

bool isInsideFolder(const fs::path& path, const fs::path& root) {
  const std::string& text = path.native();
  const std::string& base = root.native();
  if (base == "/") return true;
  // The slash test keeps /data/app2 out of /data/app, whose text it begins with.
  return text == base || (text.size() > base.size() && text.compare(0, base.size(), base) == 0 &&
                          text[base.size()] == '/');
}

}  // namespace odl
