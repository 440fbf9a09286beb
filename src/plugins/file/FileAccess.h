#pragma once
// Which native files a page may reach. Other plugins include this header to confine paths
// and URLs the page hands them (uploads, download targets) to the same folders the file
// plugin serves.
//
// A page reaches only the application's own folders: the bundle (read-only), Documents,
// Library (caches included), tmp, the photo library's pictures folder (read-only), and the
// extra roots the application lists in the "iosextrafilesystems" preference ("root" gives
// the whole disk, and only when listed by name). Decisions are taken on resolved paths:
// a ".." component, a symbolic link leading out of its root or a percent-encoded escape
// never reaches outside.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl {

class FileAccess {
 public:
  enum class Mode { Read, Write };

  struct Root {
    // The file-system name that addresses the root in "odlfile://localhost/NAME/..." URLs;
    // empty for a root no such URL names (the pictures folder).
    std::string name;
    std::filesystem::path path;  // absolute, links resolved
    bool writable = true;
  };

  // The folders of the running application, widened by the preferences in `settings`
  // (the command delegate's settings: "iosextrafilesystems", "iospersistentfilelocation").
  static FileAccess forApplication(const Dictionary& settings);
  explicit FileAccess(std::vector<Root> roots);

  // The native path that `pathOrURL` names (an absolute path, a "file://" URL or an
  // "odlfile://localhost/NAME/..." URL), with links resolved, when it lies inside a root
  // that allows `mode`. Otherwise an error whose message says why ("Path is read-only").
  [[nodiscard]] Expected<std::filesystem::path> resolve(std::string_view pathOrURL,
                                                        Mode mode) const;
  // resolve() for an absolute native path only.
  [[nodiscard]] Expected<std::filesystem::path> resolvePath(const std::string& nativePath,
                                                            Mode mode) const;

  const std::vector<Root>& roots() const { return roots_; }

 private:
  const Root* rootNamed(std::string_view name) const;
  std::vector<Root> roots_;
};

}  // namespace odl
