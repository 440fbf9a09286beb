#pragma once
// A decoded picture: a cairo image surface holding the bitmap as the sensor delivered it,
// plus the orientation tag that says how to show it. The size in points is the displayed
// size (sides swapped for the quarter-turn tags). Images are immutable values; copies
// share the bitmap.

#include <cairo.h>

#include <memory>
#include <optional>

#include "platform/Geometry.h"

namespace odl {

// The platform's orientation tag values.
enum class ImageOrientation {
  Up = 0,
  Down = 1,   // rotated 180 degrees
  Left = 2,   // rotated 90 degrees counter-clockwise
  Right = 3,  // rotated 90 degrees clockwise
  UpMirrored = 4,
  DownMirrored = 5,
  LeftMirrored = 6,
  RightMirrored = 7,
};

// The orientation tag for an EXIF/TIFF orientation value (1 to 8); Up for anything else.
ImageOrientation orientationFromExif(int exifOrientation);
// The EXIF/TIFF orientation value (1 to 8) of a tag.
int exifOrientationOf(ImageOrientation orientation);
// Whether the tag turns the picture a quarter (its displayed sides are swapped).
bool isQuarterTurn(ImageOrientation orientation);

using SurfaceHandle = std::shared_ptr<cairo_surface_t>;
// Takes ownership of a surface reference (destroyed with the last handle).
SurfaceHandle adoptSurface(cairo_surface_t* surface);

class CameraImage {
 public:
  CameraImage(SurfaceHandle bitmap, ImageOrientation orientation);

  // A new ARGB32 bitmap of whole pixels; nothing when the size is empty or cannot be
  // allocated.
  static std::optional<CameraImage> blank(int width, int height);

  cairo_surface_t* surface() const { return bitmap_.get(); }
  ImageOrientation orientation() const { return orientation_; }
  int pixelWidth() const;
  int pixelHeight() const;
  // The displayed size: the bitmap's size with the sides swapped for quarter turns.
  Size size() const;
  // Whether every pixel is fully opaque (decoded JPEGs, most camera pictures).
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }

 private:
  SurfaceHandle bitmap_;
  ImageOrientation orientation_;
  bool opaque_ = false;
};

// Draws the image as displayed (its orientation tag applied) so that it fills `rect` of the
// context's current user space, resampling with a good filter. A drawing that lands on whole
// pixels and covers an image target exactly is copied pixel for pixel, replacing what the
// target held (the offscreen contexts here always start transparent).
void drawImageInRect(cairo_t* context, const CameraImage& image, const Rect& rect);
// Draws the bitmap ignoring the tag, filling `rect` of the current user space.
void drawBitmapInRect(cairo_t* context, cairo_surface_t* bitmap, const Rect& rect);

}  // namespace odl
