#pragma once
// The per-application directories under one root (moved with --data-dir or the
// environment variable ONDREL_DATA_DIR): Documents, Library, Library/Caches,
// Library/Application Support, tmp. Created on first use.

#include <filesystem>
#include <string>

namespace odl {

class Directories {
 public:
  // `root` is the application's own root (already per bundle identifier).
  explicit Directories(std::filesystem::path root);
  // The default root for a bundle identifier: $ONDREL_DATA_DIR/ID, else
  // $XDG_DATA_HOME/ondrel/ID, else ~/.local/share/ondrel/ID.
  static std::filesystem::path defaultRootFor(const std::string& bundleIdentifier);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path documents() const;
  std::filesystem::path library() const;
  std::filesystem::path caches() const;
  std::filesystem::path applicationSupport() const;
  std::filesystem::path temporary() const;

 private:
  std::filesystem::path ensure(const std::filesystem::path& path) const;
  std::filesystem::path root_;
};

}  // namespace odl
