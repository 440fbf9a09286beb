#pragma once
// Saving a picture to the device's saved-photos album (fire and forget). Typed service:
// platform().service<SavedPhotosAlbum>().

#include <string>

#include "base/Value.h"

namespace odl {

class SavedPhotosAlbum {
 public:
  virtual ~SavedPhotosAlbum() = default;
  // Saves the encoded picture (`extension` "jpg" or "png"). Any thread; failures are the
  // platform's to log.
  virtual void saveImage(const Bytes& encoded, const std::string& extension) = 0;
};

}  // namespace odl
