/*
 * Redraws pictures upright or at a new size, each time into a fresh offscreen bitmap. The scaling
 * functions first compute a placement, which is pure arithmetic, and drawScaled then carries it
 * out; the upright redraw sets up its own rotation. An OffscreenContext is created, drawn into and
 * finished once, and finish hands the bitmap over. Problems with allocation or drawing come out as
 * an empty result.
 */
#include "plugins/camera/CropScaleOrientation.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/Log.h"

namespace odl {
namespace {

// The angles are single-precision values, as the drawing code of the platform uses them.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

using ContextHandle = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// An offscreen context of `size` points (sides rounded up to whole pixels) and its bitmap.
struct OffscreenContext {
  std::optional<CameraImage> target;
  ContextHandle context{nullptr, &cairo_destroy};

  explicit OffscreenContext(const Size& size) {
    // Written as a negated test so that NaN sides are refused along with those below one point.
    if (!(size.width >= 1 && size.height >= 1)) return;
    target = CameraImage::blank(static_cast<int>(std::ceil(size.width)),
                                static_cast<int>(std::ceil(size.height)));
    if (!target) return;
    context.reset(cairo_create(target->surface()));
    // cairo_create returns a context in an error state instead of null. Clearing both members
    // makes valid() report the failure.
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
      context.reset();
      target.reset();
    }
  }
  bool valid() const { return context != nullptr; }

  // The context's image; nothing when drawing failed.
  std::optional<CameraImage> finish(bool opaque) {
    if (!valid()) return std::nullopt;
    // The status is sticky, so one check here covers all drawing done so far. It must be read
    // before the context is released.
    const bool failed = cairo_status(context.get()) != CAIRO_STATUS_SUCCESS;
    context.reset();
    if (failed) return std::nullopt;
    cairo_surface_flush(target->surface());
    target->setOpaque(opaque);
    // Moves the image out and leaves the context empty, so a second call returns nothing.
    return std::move(target);
  }
};

}  // namespace

std::optional<CameraImage> imageCorrectedForCaptureOrientation(const CameraImage& image) {
  return imageCorrectedForCaptureOrientation(image, image.orientation());
}

std::optional<CameraImage> imageCorrectedForCaptureOrientation(const CameraImage& image,
                                                               ImageOrientation orientation) {
  float rotation = 0;
  bool perpendicular = false;
  switch (orientation) {
    case ImageOrientation::Up:
      break;
    case ImageOrientation::Down:
      rotation = kPi;
      break;
    case ImageOrientation::Left:
      rotation = -kHalfPi;
      perpendicular = true;
      break;
    case ImageOrientation::Right:
      rotation = kHalfPi;
      perpendicular = true;
      break;
    default:  // the mirrored tags are drawn unrotated
      break;
  }
  // The canvas follows the image's own tag, while the rotation follows the `orientation` argument.
  const Size size = image.size();
  OffscreenContext offscreen(size);
  if (!offscreen.valid()) return std::nullopt;
  cairo_t* context = offscreen.context.get();
  // The platform's drawing call places the bitmap's first row at the bottom of a y-up space
  // and flips the y axis to compensate; cairo draws rows top-down, so the same picture
  // comes out with the rotation alone.
  cairo_translate(context, size.width / 2, size.height / 2);
  // With the y axis pointing down, a positive angle turns clockwise, which is what Right needs.
  cairo_rotate(context, static_cast<double>(rotation));
  // The rectangle is laid out before the rotation, so a quarter turn needs the sides swapped back.
  // A 4000 x 3000 bitmap tagged Right has a 3000 x 4000 canvas; the rectangle is 4000 x 3000
  // around the centre, and once turned it fills the canvas.
  const float width = static_cast<float>(perpendicular ? size.height : size.width);
  const float height = static_cast<float>(perpendicular ? size.width : size.height);
  drawBitmapInRect(context, image.surface(), Rect{-width / 2.0, -height / 2.0, width, height});
  return offscreen.finish(image.isOpaque());
}

std::optional<CameraImage> drawScaled(const CameraImage& image, const ScaledPlacement& placement) {
  OffscreenContext offscreen(placement.contextSize);
  // The image's tag is applied while drawing and the new bitmap is tagged Up, so the result needs
  // no further turning.
  if (offscreen.valid()) drawImageInRect(offscreen.context.get(), image, placement.drawRect);
  // finish also returns nothing for a context that was never valid, so both kinds of failure reach
  // the one log line.
  auto result = offscreen.finish(image.isOpaque());
  if (!result) log("could not scale image");
  return result;
}

ScaledPlacement fitPlacement(const Size& imageSize, const Size& targetSize) {
  Size scaled = targetSize;
  if (imageSize != targetSize) {
    const double widthFactor = targetSize.width / imageSize.width;
    const double heightFactor = targetSize.height / imageSize.height;
    // The smaller factor keeps both sides inside the target. For 4000 x 3000 into 1000 x 1000 the
    // factors are 0.25 and 0.333, giving 1000 x 750.
    const double scale = widthFactor > heightFactor ? heightFactor : widthFactor;
    // The cap stops floating-point rounding from pushing a side past the target.
    scaled.width = std::min(imageSize.width * scale, targetSize.width);
    scaled.height = std::min(imageSize.height * scale, targetSize.height);
  }
  // Fractions are cut off: 1000 x 333 into 100 x 100 gives 100 x 33.3, then 100 x 33. A very
  // narrow picture can reach a side of 0, for which drawScaled returns nothing.
  scaled.width = std::trunc(scaled.width);
  scaled.height = std::trunc(scaled.height);
  return {scaled, Rect{0, 0, scaled.width, scaled.height}};
}

ScaledPlacement fillAndCropPlacement(const Size& imageSize, const Size& targetSize) {
  Size scaled = targetSize;
  Point origin;
  if (imageSize != targetSize) {
    const double widthFactor = targetSize.width / imageSize.width;
    const double heightFactor = targetSize.height / imageSize.height;
    // The larger factor leaves no gap. For 4000 x 3000 into 1000 x 1000 it is 0.333, giving about
    // 1333 x 1000.
    const double scale = widthFactor > heightFactor ? widthFactor : heightFactor;
    scaled.width = imageSize.width * scale;
    scaled.height = imageSize.height * scale;
    // Only the axis with the smaller factor overflows, and half of its excess goes to each side.
    // In the example origin.x is (1000 - 1333.3) * 0.5, about -166.7. Equal factors leave the
    // origin at zero.
    if (widthFactor > heightFactor) {
      origin.y = (targetSize.height - scaled.height) * 0.5;
    } else if (widthFactor < heightFactor) {
      origin.x = (targetSize.width - scaled.width) * 0.5;
    }
  }
  // The cropping comes from the context size: whatever the rectangle places outside it is not
  // drawn.
  return {targetSize, Rect{origin.x, origin.y, scaled.width, scaled.height}};
}

std::optional<CameraImage> imageByScalingNotCroppingForSize(const CameraImage& image,
                                                            const Size& targetSize) {
  return drawScaled(image, fitPlacement(image.size(), targetSize));
}

std::optional<CameraImage> imageByScalingAndCroppingForSize(const CameraImage& image,
                                                            const Size& targetSize) {
  return drawScaled(image, fillAndCropPlacement(image.size(), targetSize));
}

}  // namespace odl
