/*
 * Keeps assets in a map keyed by URL, with a separate list of URLs that remembers the order of
 * adding. Lookups and reads both go through the URL, and one mutex guards all of the state.
 * Completions run after that mutex is released.
 */
#include "platform/sim/SimPhotoLibrary.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "base/AsciiCase.h"

namespace odl {
namespace {

// Drops the leading dot before upper-casing: "cat.jpeg" gives "JPEG", and a name without an
// extension gives an empty string.
std::string upperExtension(const std::string& fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  extension = asciiUppercase(extension);
  return extension;
}

}  // namespace

PhotoAsset SimPhotoLibrary::addAsset(const std::string& fileName, Bytes bytes, std::string mimeType,
                                     std::optional<double> dateMillis,
                                     std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  PhotoAsset asset;
  // A given identifier does not advance the counter, so the next automatic one follows the last
  // automatic one.
  asset.identifier = identifier ? *identifier : std::to_string(nextIdentifier_++);
  asset.url = photoAssetURL(asset.identifier, upperExtension(fileName));
  asset.fileName = fileName;
  asset.mimeType = std::move(mimeType);
  asset.size = bytes.size();
  asset.dateMillis = dateMillis;
  // Adding the same URL again replaces the entry but keeps its first place in the order, so
  // allAssets lists it once.
  if (!byURL_.count(asset.url)) order_.push_back(asset.url);
  byURL_[asset.url] = Entry{asset, std::move(bytes)};
  return asset;
}

std::optional<PhotoAsset> SimPhotoLibrary::addAssetFromFile(const std::filesystem::path& path,
                                                            std::string mimeType,
                                                            std::optional<double> dateMillis) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // No lock is held here, because addAsset takes it. Only the last path component becomes the file
  // name.
  return addAsset(path.filename().string(), std::move(bytes), std::move(mimeType), dateMillis);
}

void SimPhotoLibrary::setAccessDenied(bool denied, std::string description) {
  std::lock_guard lock(mutex_);
  denied_ = denied;
  deniedDescription_ = std::move(description);
}

std::size_t SimPhotoLibrary::lookupCount() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

void SimPhotoLibrary::assetForURL(const std::string& url,
                                  std::function<void(const Lookup& lookup)> completion) {
  Lookup lookup;
  {
    std::lock_guard lock(mutex_);
    ++lookups_;
    if (denied_) {
      lookup.status = LookupStatus::Failed;
      lookup.errorDescription = deniedDescription_;
    } else if (const auto it = byURL_.find(url); it != byURL_.end()) {
      lookup.status = LookupStatus::Found;
      lookup.asset = it->second.asset;
    }
  }
  // Called outside the lock so that the completion can use the library again; the mutex is not
  // recursive. A URL that is not found leaves the lookup at its defaults.
  completion(lookup);
}

Expected<Bytes> SimPhotoLibrary::readBytes(const PhotoAsset& asset, std::uint64_t offset,
                                           std::uint64_t length) {
  std::lock_guard lock(mutex_);
  const auto it = byURL_.find(asset.url);
  if (it == byURL_.end()) return fail("The asset is no longer in the library");
  const Bytes& bytes = it->second.bytes;
  // Reading at or past the end gives empty bytes, not an error, and keeps the subtraction below
  // from wrapping.
  if (offset >= bytes.size()) return Bytes{};
  // With 10 bytes stored, offset 8 and length 5 give the last 2 bytes.
  const auto count = std::min<std::uint64_t>(length, bytes.size() - offset);
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(count));
}

std::vector<PhotoAsset> SimPhotoLibrary::allAssets() {
  std::lock_guard lock(mutex_);
  std::vector<PhotoAsset> assets;
  // Each listed URL has an entry, since addAsset writes both and nothing removes either; at()
  // relies on that.
  for (const auto& url : order_) assets.push_back(byURL_.at(url).asset);
  return assets;
}

void SimPhotoLibrary::setPicturesFolder(std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  picturesFolder_ = std::move(folder);
}

std::optional<std::string> SimPhotoLibrary::picturesFolder() const {
  std::lock_guard lock(mutex_);
  return picturesFolder_;
}

}  // namespace odl
