#pragma once
// A picked picture made ready for the answer: decoded, redrawn upright when asked, and
// fitted into or cropped to a target size. When the target needs at most half of each side,
// a JPEG is decoded at a reduced size (libjpeg's DCT scaling), so the full-size bitmap is
// never made; the placement is still computed from the full size, so the result has the
// same size as a full decode would give.

#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"
#include "platform/Geometry.h"
#include "plugins/camera/CameraImage.h"

namespace odl {

struct PicturePreparation {
  bool upright = false;            // redraw by the orientation tag
  std::optional<Size> targetSize;  // fit (or fill) into this size
  bool cropToSize = false;         // fill and crop instead of fitting
};

// The decoder's error when the bytes are no readable picture.
Expected<CameraImage> preparePicture(const Bytes& encoded, const PicturePreparation& how);

}  // namespace odl
