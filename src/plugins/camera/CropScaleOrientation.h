#pragma once
// The three operations the camera applies to a picked picture before encoding it: redraw
// upright by its orientation tag, scale to fit inside a target size, and scale to fill a
// target size with the overflow cropped. Each returns a new image and never changes its
// input. Drawing happens in an offscreen ARGB context of scale factor 1 whose y axis points
// down.

#include <optional>

#include "platform/Geometry.h"
#include "plugins/camera/CameraImage.h"

namespace odl {

// The image redrawn upright, using its own orientation tag.
std::optional<CameraImage> imageCorrectedForCaptureOrientation(const CameraImage& image);
// The image's bitmap redrawn as if it carried `orientation`, in a context of the image's
// displayed size.
std::optional<CameraImage> imageCorrectedForCaptureOrientation(const CameraImage& image,
                                                               ImageOrientation orientation);
// The whole image scaled to fit inside `targetSize`, in a context of the fitted size with
// whole-point sides. Nothing (after the log line "could not scale image") if drawing fails.
std::optional<CameraImage> imageByScalingNotCroppingForSize(const CameraImage& image,
                                                            const Size& targetSize);
// The image scaled to cover `targetSize` and centred, in a context of exactly that size.
// Nothing (after "could not scale image") if drawing fails.
std::optional<CameraImage> imageByScalingAndCroppingForSize(const CameraImage& image,
                                                            const Size& targetSize);

// The geometry of the two scalings, exposed for callers that only need the numbers.
struct ScaledPlacement {
  Size contextSize;  // the drawing context's size
  Rect drawRect;     // where the image is drawn in it
};
ScaledPlacement fitPlacement(const Size& imageSize, const Size& targetSize);
ScaledPlacement fillAndCropPlacement(const Size& imageSize, const Size& targetSize);
// The whole image drawn into `placement.drawRect` of a context of `placement.contextSize`.
// Nothing (after "could not scale image") if drawing fails.
std::optional<CameraImage> drawScaled(const CameraImage& image, const ScaledPlacement& placement);

}  // namespace odl
