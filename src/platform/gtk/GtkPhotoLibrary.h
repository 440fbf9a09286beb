#pragma once
// The photo library of the Linux desktop: the user's pictures folder (XDG_PICTURES_DIR,
// else ~/Pictures), searched recursively. Every picture file (by image extension) is an
// asset whose identifier is derived from its path relative to the folder, so it stays the
// same across runs: assets-library://asset/asset.EXT?id=IDENTIFIER&ext=EXT.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/PhotoLibrary.h"

namespace odl {

class Platform;

// Provides the desktop photo library on `platform` (call once, from the desktop platform).
void installGtkPhotoLibrary(Platform& platform);

namespace gtk {

class GtkPhotoLibrary : public PhotoLibrary {
 public:
  explicit GtkPhotoLibrary(std::filesystem::path folder);
  // The user's pictures folder.
  static std::filesystem::path defaultFolder();
  // The identifier of a picture at `relativePath` inside the folder: a UUID-shaped text
  // made from the SHA-1 of the path.
  static std::string identifierForRelativePath(const std::string& relativePath);
  static bool isPictureName(const std::filesystem::path& name);

  void assetForURL(const std::string& url,
                   std::function<void(const Lookup& lookup)> completion) override;
  Expected<Bytes> readBytes(const PhotoAsset& asset, std::uint64_t offset,
                            std::uint64_t length) override;
  std::vector<PhotoAsset> allAssets() override;
  std::optional<std::string> picturesFolder() const override { return folder_.string(); }

 private:
  struct Indexed {
    PhotoAsset asset;
    std::filesystem::path path;
  };
  // Re-reads the folder into the index; a description when the folder cannot be read.
  std::optional<std::string> rescanLocked();

  const std::filesystem::path folder_;
  std::mutex mutex_;
  std::map<std::string, Indexed> byIdentifier_;
};

}  // namespace gtk
}  // namespace odl
