#pragma once
// A photo library that serves the assets a test adds, from memory or from fixture files.
// A test can also make every lookup fail as if access had been refused.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/PhotoLibrary.h"

namespace odl {

class SimPhotoLibrary : public PhotoLibrary {
 public:
  // Adds an asset whose representation is `bytes`. The identifier is the next of a counter
  // unless one is given; the URL's extension is that of `fileName`, upper-cased.
  PhotoAsset addAsset(const std::string& fileName, Bytes bytes, std::string mimeType,
                      std::optional<double> dateMillis = std::nullopt,
                      std::optional<std::string> identifier = std::nullopt);
  // Adds the file at `path` (read at once). Nothing when it cannot be read.
  std::optional<PhotoAsset> addAssetFromFile(const std::filesystem::path& path,
                                             std::string mimeType,
                                             std::optional<double> dateMillis = std::nullopt);
  // While set, every lookup fails with `description`.
  void setAccessDenied(bool denied,
                       std::string description = "Access to the photo library was denied");
  std::size_t lookupCount() const;
  // The folder the library reports as its pictures folder (none unless a test sets one).
  void setPicturesFolder(std::optional<std::string> folder);
  std::optional<std::string> picturesFolder() const override;

  void assetForURL(const std::string& url,
                   std::function<void(const Lookup& lookup)> completion) override;
  Expected<Bytes> readBytes(const PhotoAsset& asset, std::uint64_t offset,
                            std::uint64_t length) override;
  std::vector<PhotoAsset> allAssets() override;

 private:
  struct Entry {
    PhotoAsset asset;
    Bytes bytes;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> byURL_;
  std::vector<std::string> order_;
  std::size_t nextIdentifier_ = 1;
  bool denied_ = false;
  std::string deniedDescription_;
  std::size_t lookups_ = 0;
  std::optional<std::string> picturesFolder_;
};

}  // namespace odl
