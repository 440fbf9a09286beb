#pragma once
// The device photo library as a typed platform service
// (platform().provide<PhotoLibrary>(...) / platform().service<PhotoLibrary>()).
// Assets are addressed by photo-library URLs of the form
//   assets-library://asset/asset.EXT?id=IDENTIFIER&ext=EXT
// whose identifier stays the same across runs. Backends: the simulated library serves
// assets a test adds; the Linux desktop library is the user's pictures folder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "base/Value.h"

namespace odl {

inline constexpr const char* kPhotoLibraryScheme = "assets-library";

// One item of the library, described by its default representation.
struct PhotoAsset {
  std::string identifier;            // stable across runs
  std::string url;                   // assets-library://asset/asset.EXT?id=IDENTIFIER&ext=EXT
  std::string fileName;              // file name of the representation, e.g. "IMG_0001.JPG"
  std::string mimeType;              // preferred MIME type of the representation's type
  std::uint64_t size = 0;            // byte count of the representation
  std::optional<double> dateMillis;  // the asset's date, milliseconds since 1970 UTC
};

// The URL of an asset with `identifier` whose representation has the extension `extension`
// (written as given, e.g. "JPG").
inline std::string photoAssetURL(std::string_view identifier, std::string_view extension) {
  std::string url = "assets-library://asset/asset.";
  url.append(extension).append("?id=").append(identifier).append("&ext=").append(extension);
  return url;
}

class PhotoLibrary {
 public:
  enum class LookupStatus {
    Found,     // `asset` describes the item
    NotFound,  // no item has this URL
    Failed,    // access refused or the library could not be read; see `errorDescription`
  };
  struct Lookup {
    LookupStatus status = LookupStatus::NotFound;
    PhotoAsset asset;
    std::string errorDescription;
  };

  virtual ~PhotoLibrary() = default;

  // Finds the asset a photo-library URL names. `completion` runs exactly once, on whichever
  // thread the library delivers its answer (possibly the calling thread, before returning).
  // Callers may block until it runs, on any thread (the main thread included), so an
  // implementation must not need the main run loop to deliver it.
  virtual void assetForURL(const std::string& url,
                           std::function<void(const Lookup& lookup)> completion) = 0;
  // Reads at most `length` bytes of the asset's representation starting at `offset`
  // (fewer at the end of the item; none past it). An error saying why when the bytes cannot
  // be read. Never allocates more than the bytes it returns.
  [[nodiscard]] virtual Expected<Bytes> readBytes(const PhotoAsset& asset, std::uint64_t offset,
                                                  std::uint64_t length) = 0;
  // Every asset of the library (for listings and pickers).
  virtual std::vector<PhotoAsset> allAssets() = 0;
  // The folder whose pictures the library serves, when it is one on disk (the page may
  // read files there); nothing for a library that is not a folder.
  virtual std::optional<std::string> picturesFolder() const { return std::nullopt; }
};

}  // namespace odl
