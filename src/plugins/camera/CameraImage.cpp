/*
 * Pairs a cairo bitmap with an orientation tag and draws it into a rectangle, with the tag applied
 * or ignored. Both drawing functions build one matrix from bitmap pixels to the caller's user
 * space and hand it to paintBitmap, which combines it with the context's own matrix. There the
 * path splits: a placement on whole pixels that covers an ARGB32 image target exactly is copied
 * directly, and anything else goes through cairo's fill. The bitmap itself stays as delivered; the
 * tag takes effect in the displayed size and in the matrix.
 */
#include "plugins/camera/CameraImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace odl {

// The mirrored left and right tags count as well, because their matrices also exchange x and y.
bool isQuarterTurn(ImageOrientation orientation) {
  switch (orientation) {
    case ImageOrientation::Left:
    case ImageOrientation::Right:
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored:
      return true;
    default:
      return false;
  }
}

namespace {

// Maps bitmap coordinates to displayed coordinates for a bitmap of pw x ph pixels.
cairo_matrix_t orientationMatrix(ImageOrientation orientation, double pw, double ph) {
  // cairo_matrix_init takes xx, yx, xy, yy, x0, y0, and a point maps to x' = xx*x + xy*y + x0, y'
  // = yx*x + yy*y + y0. The offsets bring the turned or flipped picture back to the origin. For
  // Right and a 4 x 3 bitmap, x' = 3 - y and y' = x, so corner (0, 0) lands at (3, 0), the top
  // right of a 3 x 4 picture.
  cairo_matrix_t m;
  switch (orientation) {
    case ImageOrientation::Up:
      cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
      break;
    case ImageOrientation::Down:
      cairo_matrix_init(&m, -1, 0, 0, -1, pw, ph);
      break;
    case ImageOrientation::Right:  // shown turned a quarter clockwise
      cairo_matrix_init(&m, 0, 1, -1, 0, ph, 0);
      break;
    case ImageOrientation::Left:  // shown turned a quarter counter-clockwise
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, pw);
      break;
    case ImageOrientation::UpMirrored:
      cairo_matrix_init(&m, -1, 0, 0, 1, pw, 0);
      break;
    case ImageOrientation::DownMirrored:
      cairo_matrix_init(&m, 1, 0, 0, -1, 0, ph);
      break;
    case ImageOrientation::LeftMirrored:
      cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
      break;
    case ImageOrientation::RightMirrored:
      cairo_matrix_init(&m, 0, -1, -1, 0, ph, pw);
      break;
  }
  return m;
}

// Single-precision angles leave residues such as cos(pi/2) = -4.4e-8 in the matrix; they
// move no pixel by a measurable amount but would force cairo onto its slow, interpolating
// path. Components that are within a millionth of a whole number become that number.
double snapped(double value) {
  const double whole = std::round(value);
  return std::fabs(value - whole) < 1e-6 ? whole : value;
}

// Accepts the identity, flips and quarter turns at unit scale with whole offsets. A scale of 2 or
// an offset of 0.5 is refused. The comparisons are exact, so the components have to go through
// snapped() first.
bool isPixelAligned(const cairo_matrix_t& m) {
  const auto unitOrZero = [](double v) { return v == 0 || v == 1 || v == -1; };
  const bool axisAligned = (m.xy == 0 && m.yx == 0) || (m.xx == 0 && m.yy == 0);
  return axisAligned && unitOrZero(m.xx) && unitOrZero(m.xy) && unitOrZero(m.yx) &&
         unitOrZero(m.yy) && m.x0 == std::round(m.x0) && m.y0 == std::round(m.y0);
}

}  // namespace

// Inverse of exifOrientationOf for 1 to 8, so a change to one table needs the same change in the
// other. Value 1 has no case of its own and reaches Up through the default.
ImageOrientation orientationFromExif(int exifOrientation) {
  switch (exifOrientation) {
    case 2:
      return ImageOrientation::UpMirrored;
    case 3:
      return ImageOrientation::Down;
    case 4:
      return ImageOrientation::DownMirrored;
    case 5:
      return ImageOrientation::LeftMirrored;
    case 6:
      return ImageOrientation::Right;
    case 7:
      return ImageOrientation::RightMirrored;
    case 8:
      return ImageOrientation::Left;
    default:
      return ImageOrientation::Up;
  }
}

int exifOrientationOf(ImageOrientation orientation) {
  switch (orientation) {
    case ImageOrientation::Up:
      return 1;
    case ImageOrientation::UpMirrored:
      return 2;
    case ImageOrientation::Down:
      return 3;
    case ImageOrientation::DownMirrored:
      return 4;
    case ImageOrientation::LeftMirrored:
      return 5;
    case ImageOrientation::Right:
      return 6;
    case ImageOrientation::RightMirrored:
      return 7;
    case ImageOrientation::Left:
      return 8;
  }
  // Reached only by a value that is none of the enumerators; it is reported as upright.
  return 1;
}

SurfaceHandle adoptSurface(cairo_surface_t* surface) {
  // The handle takes over the caller's reference without adding one, so the caller must not
  // destroy the surface as well.
  return SurfaceHandle(surface, [](cairo_surface_t* s) { cairo_surface_destroy(s); });
}

CameraImage::CameraImage(SurfaceHandle bitmap, ImageOrientation orientation)
    : bitmap_(std::move(bitmap)), orientation_(orientation) {}

std::optional<CameraImage> CameraImage::blank(int width, int height) {
  if (width < 1 || height < 1) return std::nullopt;
  // cairo reports a failed creation through an error surface, not a null pointer. Adopting it
  // before the status check lets the handle release it on the failure path too. A successful
  // surface starts fully transparent.
  auto surface = adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return CameraImage(std::move(surface), ImageOrientation::Up);
}

int CameraImage::pixelWidth() const {
  return cairo_image_surface_get_width(bitmap_.get());
}
int CameraImage::pixelHeight() const {
  return cairo_image_surface_get_height(bitmap_.get());
}

Size CameraImage::size() const {
  const double w = pixelWidth(), h = pixelHeight();
  return isQuarterTurn(orientation_) ? Size{h, w} : Size{w, h};
}

namespace {

// Copies the bitmap pixel by pixel when it lands on whole pixels of a fresh, unclipped image
// target: quarter turns and flips need no resampling, and a direct copy in cache-sized tiles
// is several times faster than cairo's general path. False when the case does not apply.
bool copyAlignedPixels(cairo_t* context, cairo_surface_t* bitmap, const cairo_matrix_t& device) {
  // Expects a matrix that isPixelAligned has accepted; the whole-number steps further down depend
  // on it.
  cairo_surface_t* target = cairo_get_target(context);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
      cairo_image_surface_get_format(bitmap) != CAIRO_FORMAT_ARGB32) {
    return false;
  }
  const int sw = cairo_image_surface_get_width(bitmap), sh = cairo_image_surface_get_height(bitmap);
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  // The bitmap must cover the target exactly.
  double x0 = 0, y0 = 0, x1 = sw, y1 = sh;
  cairo_matrix_transform_point(&device, &x0, &y0);
  cairo_matrix_transform_point(&device, &x1, &y1);
  // Two opposite corners are enough for an axis-aligned matrix, but a turn or flip can exchange
  // which one is smaller. A 4 x 3 bitmap tagged Right maps (0, 0) to (3, 0) and (4, 3) to (0, 4),
  // which covers a 3 x 4 target. Exact cover also keeps every source index computed below inside
  // the bitmap.
  if (std::min(x0, x1) != 0 || std::min(y0, y1) != 0 || std::max(x0, x1) != tw ||
      std::max(y0, y1) != th) {
    return false;
  }
  cairo_matrix_t inverse = device;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
  // Pending cairo drawing has to reach memory before the pixels are accessed directly.
  cairo_surface_flush(bitmap);
  cairo_surface_flush(target);
  const unsigned char* in = cairo_image_surface_get_data(bitmap);
  unsigned char* out = cairo_image_surface_get_data(target);
  const int inStride = cairo_image_surface_get_stride(bitmap);
  const int outStride = cairo_image_surface_get_stride(target);
  // Source pixel of target pixel (x, y): the inverse applied to the pixel's centre.
  const auto sourceX = [&](int x, int y) {
    // The centre avoids landing on a pixel border. With a 4 x 3 bitmap turned clockwise, target
    // pixel (0, 0) has source row floor(3 - 0.5) = 2, the last row; its corner would give 3, one
    // past the end.
    return static_cast<int>(
        std::floor(inverse.xx * (x + 0.5) + inverse.xy * (y + 0.5) + inverse.x0));
  };
  const auto sourceY = [&](int x, int y) {
    return static_cast<int>(
        std::floor(inverse.yx * (x + 0.5) + inverse.yy * (y + 0.5) + inverse.y0));
  };
  // Source step for one target pixel to the right. At unit scale each is -1, 0 or 1, so the cast
  // loses nothing. In the clockwise example the steps are 0 and -1: a target row reads up a source
  // column.
  const int dxX = static_cast<int>(inverse.xx), dyX = static_cast<int>(inverse.yx);
  constexpr int kTile = 64;
  // After a quarter turn, neighbouring target pixels come from different source rows, a whole
  // stride apart. Tiles limit how many source rows are in play at once, so their cache lines can
  // be reused by the next target row.
  for (int ty = 0; ty < th; ty += kTile) {
    for (int tx = 0; tx < tw; tx += kTile) {
      const int yEnd = std::min(ty + kTile, th), xEnd = std::min(tx + kTile, tw);
      for (int y = ty; y < yEnd; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * outStride);
        int sx = sourceX(tx, y), sy = sourceY(tx, y);
        for (int x = tx; x < xEnd; ++x, sx += dxX, sy += dyX) {
          row[x] = reinterpret_cast<const std::uint32_t*>(in + static_cast<std::size_t>(sy) *
                                                                   inStride)[sx];
        }
      }
    }
  }
  // Tells cairo that the pixels changed behind its back, so that it drops anything it cached from
  // the surface.
  cairo_surface_mark_dirty(target);
  return true;
}

void paintBitmap(cairo_t* context, cairo_surface_t* bitmap, const cairo_matrix_t& bitmapToUser) {
  cairo_save(context);
  cairo_transform(context, &bitmapToUser);
  cairo_matrix_t device;
  // Read back after the transform, so the snapping sees the whole path to the target, including a
  // rotation the caller set on the context.
  cairo_get_matrix(context, &device);
  device.xx = snapped(device.xx);
  device.xy = snapped(device.xy);
  device.yx = snapped(device.yx);
  device.yy = snapped(device.yy);
  device.x0 = snapped(device.x0);
  device.y0 = snapped(device.y0);
  cairo_set_matrix(context, &device);
  // Alignment alone does not settle it: a bitmap placed at whole pixels inside a larger target is
  // refused by the copy and drawn by cairo below.
  if (isPixelAligned(device) && copyAlignedPixels(context, bitmap, device)) {
    cairo_restore(context);
    return;
  }
  // cairo ties a source to the matrix in force at this call, so the snapped matrix must already be
  // set.
  cairo_set_source_surface(context, bitmap, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(context);
  // Edge pixels repeat outwards so that resampling does not fade the borders.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  // On whole pixels each target pixel matches one source pixel and nearest sampling is exact;
  // otherwise the pixels are blended.
  cairo_pattern_set_filter(pattern,
                           isPixelAligned(device) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // The rectangle is in bitmap pixels, since the current matrix maps from there. It also bounds
  // the fill, which the padded source would otherwise extend beyond the picture.
  cairo_rectangle(context, 0, 0, cairo_image_surface_get_width(bitmap),
                  cairo_image_surface_get_height(bitmap));
  cairo_fill(context);
  cairo_restore(context);
}

}  // namespace

void drawBitmapInRect(cairo_t* context, cairo_surface_t* bitmap, const Rect& rect) {
  const double pw = cairo_image_surface_get_width(bitmap);
  const double ph = cairo_image_surface_get_height(bitmap);
  // A zero side would give a matrix without an inverse, and cairo would then leave the context in
  // a lasting error state.
  if (pw <= 0 || ph <= 0 || rect.width == 0 || rect.height == 0) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, rect.width / pw, 0, 0, rect.height / ph, rect.x, rect.y);
  paintBitmap(context, bitmap, m);
}

void drawImageInRect(cairo_t* context, const CameraImage& image, const Rect& rect) {
  const double pw = image.pixelWidth(), ph = image.pixelHeight();
  const Size shown = image.size();
  if (pw <= 0 || ph <= 0 || rect.width == 0 || rect.height == 0) return;
  cairo_matrix_t toRect;
  // Scales from the displayed size, not the bitmap's. A 4000 x 3000 bitmap tagged Right shows as
  // 3000 x 4000, so a 1500 x 2000 rectangle gives 0.5 on both axes; the bitmap's own sides would
  // distort it.
  cairo_matrix_init(&toRect, rect.width / shown.width, 0, 0, rect.height / shown.height, rect.x,
                    rect.y);
  const cairo_matrix_t orient = orientationMatrix(image.orientation(), pw, ph);
  cairo_matrix_t combined;
  cairo_matrix_multiply(&combined, &orient, &toRect);  // orientation first, then placement
  paintBitmap(context, image.surface(), combined);
}

}  // namespace odl
