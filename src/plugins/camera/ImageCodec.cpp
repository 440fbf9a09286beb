/*
 * Tells JPEG from PNG by the leading bytes and converts between those formats and cairo's 32-bit
 * bitmaps, whose colours are premultiplied by alpha. decodeImage picks the path: JPEG runs through
 * libjpeg's row calls under a setjmp that turns fatal errors into returned failures, PNG through
 * libpng's one-shot png_image calls followed by a premultiplying pass. The EXIF orientation
 * travels as a tag on the image and the pixels stay as stored; displayedImageSize applies it to
 * the size alone. The encoders reverse both paths. They share a set of byte-order constants with
 * the decoders, and those must change together.
 */
#include "plugins/camera/ImageCodec.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plugins/camera/ImageMetadata.h"

namespace odl {
namespace {

// Hands libjpeg the bitmap's rows up to 16 at a time, for decoding and encoding alike:
// `nextRow` says which row libjpeg wants next, `transfer` reads or writes that batch.
template <class NextRow, class Transfer>
void forEachRowBatch(cairo_surface_t* surface, unsigned height, NextRow nextRow,
                     Transfer transfer) {
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The position is asked from libjpeg each time because one call may take fewer rows than
  // offered. With 40 rows the offers are at most 16, then 16, then 8. `transfer` has to advance
  // that counter, otherwise the loop does not end.
  for (unsigned row = nextRow(); row < height; row = nextRow()) {
    JSAMPROW rows[16];
    const unsigned count = std::min(16u, height - row);
    for (unsigned i = 0; i < count; ++i) {
      // The widening to size_t keeps the byte offset of a late row in a big bitmap from
      // overflowing int.
      rows[i] = pixels + static_cast<std::size_t>(row + i) * stride;
    }
    transfer(rows, count);
  }
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// cairo's ARGB32 is a native-endian 0xAARRGGBB word: B, G, R, A in memory.
constexpr J_COLOR_SPACE kCairoJpegSpace = JCS_EXT_BGRA;
// Used for encoding: the fourth byte is skipped. As cairo's colours are premultiplied, a
// translucent pixel is therefore written as if it lay on black.
constexpr J_COLOR_SPACE kCairoJpegSpaceNoAlpha = JCS_EXT_BGRX;
constexpr png_uint_32 kPngFormatWithAlpha = PNG_FORMAT_BGRA;
// Three packed bytes per pixel, unlike cairo's four, so encodePNG has to repack the rows for it.
constexpr png_uint_32 kPngFormatOpaque = PNG_FORMAT_BGR;
// Byte offsets of the channels inside one cairo pixel; they must describe the same layout as the
// colour spaces and PNG formats above.
constexpr int kRed = 2, kGreen = 1, kBlue = 0, kAlpha = 3;
#else
constexpr J_COLOR_SPACE kCairoJpegSpace = JCS_EXT_ARGB;
constexpr J_COLOR_SPACE kCairoJpegSpaceNoAlpha = JCS_EXT_XRGB;
constexpr png_uint_32 kPngFormatWithAlpha = PNG_FORMAT_ARGB;
constexpr png_uint_32 kPngFormatOpaque = PNG_FORMAT_RGB;
constexpr int kRed = 1, kGreen = 2, kBlue = 3, kAlpha = 0;
#endif

// Returns a Failure rather than a particular Expected type, so functions with different result
// types can return it directly.
Failure imageFailure(std::string text) {
  return fail(kImageErrorDomain, 0, std::move(text));
}

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to
// the setjmp of the running call with the message saved.
struct JpegErrorManager {
  // Must stay the first member: onJpegError gets a pointer to this part and casts it back to the
  // whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, while `info` still describes the error. longjmp runs
// no destructors, so the code between setjmp and a libjpeg call must not hold objects that need
// one.
[[noreturn]] void onJpegError(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void onJpegMessage(j_common_ptr, int) {}  // warnings about recoverable damage stay silent
// libjpeg's default would print the message to stderr.
void onJpegOutput(j_common_ptr) {}

// jpeg_std_error fills in the whole table, so the replacements have to follow it. Compressor and
// decompressor structs begin with the same common fields, which is why one function serves both.
void installErrorManager(jpeg_common_struct* info, JpegErrorManager& manager) {
  info->err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = onJpegError;
  manager.pub.emit_message = onJpegMessage;
  manager.pub.output_message = onJpegOutput;
  manager.message[0] = '\0';
}

// Only plain values live across the setjmp below; the caller owns the returned surface.
// The largest libjpeg reduction 1/d (d = 8, 4, 2) that keeps at least `minimumScale` of
// each side; 1 when none does.
unsigned jpegScaleDenominator(double minimumScale) {
  // Tried from the strongest reduction down. For 0.3, 1/8 and 1/4 are too small and 1/2 fits,
  // giving 2; exactly 0.25 gives 4; anything above 0.5 gives 1.
  for (unsigned denominator : {8u, 4u, 2u}) {
    if (1.0 / denominator >= minimumScale) return denominator;
  }
  return 1;
}

// On success the caller receives a surface it must release. `data` has to stay valid for the whole
// call, since libjpeg reads from it in place.
Expected<cairo_surface_t*> decodeJpegSurface(const std::uint8_t* data, std::size_t size,
                                             double minimumScale) {
  jpeg_decompress_struct info;
  JpegErrorManager manager;
  installErrorManager(reinterpret_cast<jpeg_common_struct*>(&info), manager);
  // Assigned after setjmp and read after a longjmp; without volatile its value would be
  // indeterminate there and the bitmap could leak.
  cairo_surface_t* volatile surface = nullptr;
  if (setjmp(manager.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    return imageFailure(std::string("JPEG: ") + manager.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // libjpeg has no conversion from these spaces to RGB, so they are turned away before decoding
  // starts.
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    return imageFailure("JPEG: CMYK pictures are not supported");
  }
  // Multiplied in 64 bits so the product cannot wrap. The full size counts, even if a reduced
  // decode was asked for: 16384 x 8192 is exactly the limit and passes.
  if (std::uint64_t{info.image_width} * info.image_height > kMaxDecodedPixels) {
    jpeg_destroy_decompress(&info);
    return imageFailure("JPEG: the picture is too large");
  }
  // These settings belong between reading the header, which sets defaults, and
  // jpeg_start_decompress, which fixes output_width and output_height from them. The alpha byte is
  // filled with 255, so no premultiplying is needed.
  info.out_color_space = kCairoJpegSpace;
  info.scale_num = 1;
  info.scale_denom = jpegScaleDenominator(minimumScale);
  jpeg_start_decompress(&info);
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(info.output_width),
                                       static_cast<int>(info.output_height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    jpeg_destroy_decompress(&info);
    return imageFailure("JPEG: no memory for the bitmap");
  }
  forEachRowBatch(
      surface, info.output_height, [&] { return info.output_scanline; },
      [&](JSAMPROW* rows, unsigned count) { jpeg_read_scanlines(&info, rows, count); });
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // Tells cairo that the pixels were changed behind its back.
  cairo_surface_mark_dirty(surface);
  return static_cast<cairo_surface_t*>(surface);
}

// The pixel size a JPEG's header announces.
std::optional<Size> jpegPixelSize(const std::uint8_t* data, std::size_t size) {
  jpeg_decompress_struct info;
  JpegErrorManager manager;
  installErrorManager(reinterpret_cast<jpeg_common_struct*>(&info), manager);
  if (setjmp(manager.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  // Stops after the header; the result is the stored size, before any orientation.
  jpeg_read_header(&info, TRUE);
  const Size pixels{static_cast<double>(info.image_width), static_cast<double>(info.image_height)};
  jpeg_destroy_decompress(&info);
  return pixels;
}

Expected<CameraImage> decodeJpeg(const Bytes& data, double minimumScale) {
  const auto decoded = decodeJpegSurface(data.data(), data.size(), minimumScale);
  if (!decoded) return fail(decoded.error());
  cairo_surface_t* surface = *decoded;
  // A JPEG without a usable orientation counts as 1, upright.
  const int exifOrientation = readExifOrientation(data).value_or(1);
  CameraImage image(adoptSurface(surface), orientationFromExif(exifOrientation));
  image.setOpaque(true);
  return image;
}

Expected<CameraImage> decodePng(const Bytes& data) {
  png_image png;
  // libpng requires a zeroed struct with the version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) {
    const std::string message = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return imageFailure(message);
  }
  if (std::uint64_t{png.width} * png.height > kMaxDecodedPixels) {
    png_image_free(&png);
    return imageFailure("PNG: the picture is too large");
  }
  // Set after the header is read, which stores the file's own format here; libpng then converts
  // palette, grey or 16-bit pictures to this layout.
  png.format = kPngFormatWithAlpha;
  // The casts cannot overflow: with the product capped at 2^27, neither side can exceed that.
  auto image = CameraImage::blank(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!image) {
    png_image_free(&png);
    return imageFailure("PNG: no memory for the bitmap");
  }
  cairo_surface_t* surface = image->surface();
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!png_image_finish_read(&png, nullptr, pixels, stride, nullptr)) {
    const std::string message = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return imageFailure(message);
  }
  // cairo keeps colours premultiplied by alpha.
  bool opaque = true;
  // A single pixel with alpha below 255 clears `opaque`, which later makes encodePNG write an
  // alpha channel.
  for (int y = 0; y < image->pixelHeight(); ++y) {
    unsigned char* p = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < image->pixelWidth(); ++x, p += 4) {
      const unsigned alpha = p[kAlpha];
      if (alpha == 255) continue;
      opaque = false;
      // Adding 127 rounds to the nearest value: colour 200 at alpha 128 becomes (25600 + 127) /
      // 255 = 100.
      for (int channel : {kRed, kGreen, kBlue})
        p[channel] = static_cast<unsigned char>((p[channel] * alpha + 127) / 255);
    }
  }
  cairo_surface_mark_dirty(surface);
  image->setOpaque(opaque);
  return std::move(*image);
}

// Starts as null and 0, which makes jpeg_mem_dest allocate the buffer itself. It lives in the
// caller so the bytes outlast the compressor.
struct JpegOutput {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

Expected<void> encodeJpegInto(const CameraImage& image, int quality, const Bytes& exifPayload,
                              JpegOutput& output) {
  jpeg_compress_struct info;
  JpegErrorManager manager;
  installErrorManager(reinterpret_cast<jpeg_common_struct*>(&info), manager);
  if (setjmp(manager.jump)) {
    jpeg_destroy_compress(&info);
    return imageFailure(std::string("JPEG: ") + manager.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &output.buffer, &output.size);
  info.image_width = static_cast<JDIMENSION>(image.pixelWidth());
  info.image_height = static_cast<JDIMENSION>(image.pixelHeight());
  info.input_components = 4;
  info.in_color_space = kCairoJpegSpaceNoAlpha;
  // Needs the input colour space set above, and resets the quality tables, so jpeg_set_quality
  // comes after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  if (!exifPayload.empty()) {
    // Extra markers must be written after jpeg_start_compress and before the first row.
    jpeg_write_marker(&info, JPEG_APP0 + 1, exifPayload.data(),
                      static_cast<unsigned>(exifPayload.size()));
  }
  cairo_surface_t* surface = image.surface();
  cairo_surface_flush(surface);
  forEachRowBatch(
      surface, info.image_height, [&] { return info.next_scanline; },
      [&](JSAMPROW* rows, unsigned count) { jpeg_write_scanlines(&info, rows, count); });
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return succeeded();
}

}  // namespace

ImageFileType imageFileTypeOf(const Bytes& data) {
  static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    return ImageFileType::JPEG;
  }
  if (data.size() >= sizeof kPngSignature &&
      std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin())) {
    return ImageFileType::PNG;
  }
  return ImageFileType::Unknown;
}

Expected<CameraImage> decodeImage(const Bytes& data, double minimumScale) {
  switch (imageFileTypeOf(data)) {
    case ImageFileType::JPEG:
      return decodeJpeg(data, minimumScale);
    case ImageFileType::PNG:
      return decodePng(data);
    case ImageFileType::Unknown:
      break;
  }
  return imageFailure("not a JPEG or PNG picture");
}

std::optional<Size> displayedImageSize(const Bytes& data) {
  switch (imageFileTypeOf(data)) {
    case ImageFileType::JPEG: {
      const auto size = jpegPixelSize(data.data(), data.size());
      if (!size) return std::nullopt;
      // A stored 4000 x 3000 picture with a quarter-turn orientation is reported as 3000 x 4000.
      const auto orientation = orientationFromExif(readExifOrientation(data).value_or(1));
      return isQuarterTurn(orientation) ? Size{size->height, size->width} : *size;
    }
    case ImageFileType::PNG: {
      png_image png;
      std::memset(&png, 0, sizeof png);
      png.version = PNG_IMAGE_VERSION;
      const bool read = png_image_begin_read_from_memory(&png, data.data(), data.size());
      const Size size{static_cast<double>(png.width), static_cast<double>(png.height)};
      png_image_free(&png);
      if (!read) return std::nullopt;
      return size;
    }
    case ImageFileType::Unknown:
      break;
  }
  return std::nullopt;
}

Expected<Bytes> encodeJPEG(const CameraImage& image, double quality, const Bytes& exifPayload) {
  // A segment's 16-bit length counts its own two bytes: 65535 - 2 = 65533.
  if (exifPayload.size() > 65533) {
    return imageFailure("JPEG: the EXIF block is larger than a JPEG segment");
  }
  // Maps 0.85 to 85; 0.0 would round to 0 and is raised to 1, the bottom of libjpeg's scale.
  const int libjpegQuality =
      std::clamp(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), 1, 100);
  JpegOutput output;
  const auto written = encodeJpegInto(image, libjpegQuality, exifPayload, output);
  Bytes bytes;
  if (written) bytes.assign(output.buffer, output.buffer + output.size);
  std::free(output.buffer);  // allocated by jpeg_mem_dest with malloc
  if (!written) return fail(written.error());
  return bytes;
}

Expected<Bytes> encodePNG(const CameraImage& image) {
  const int width = image.pixelWidth(), height = image.pixelHeight();
  cairo_surface_t* surface = image.surface();
  cairo_surface_flush(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const bool opaque = image.isOpaque();
  const int channels = opaque ? 3 : 4;
  // Straight (not premultiplied) colours, packed rows, in the byte order libpng expects.
  std::vector<unsigned char> rows(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = pixels + static_cast<std::size_t>(y) * stride;
    unsigned char* out = rows.data() + static_cast<std::size_t>(y) * width * channels;
    for (int x = 0; x < width; ++x, in += 4, out += channels) {
      const unsigned alpha = in[kAlpha];
      const auto straight = [&](int channel) -> unsigned char {
        if (opaque || alpha == 255) return in[channel];
        if (alpha == 0) return 0;
        // Undoes the premultiplying with rounding: 100 at alpha 128 gives (25500 + 64) / 128 =
        // 199, so a colour that was 200 before decoding may come back one lower. The cap covers a
        // colour byte larger than its alpha.
        return static_cast<unsigned char>(std::min(255u, (in[channel] * 255u + alpha / 2) / alpha));
      };
      const unsigned char red = straight(kRed), green = straight(kGreen), blue = straight(kBlue);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // The order has to match the PNG format constants chosen for this byte order.
      out[0] = blue;
      out[1] = green;
      out[2] = red;
      if (!opaque) out[3] = static_cast<unsigned char>(alpha);
#else
      unsigned char* colour = out;
      if (!opaque) *colour++ = static_cast<unsigned char>(alpha);
      colour[0] = red;
      colour[1] = green;
      colour[2] = blue;
#endif
    }
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = opaque ? kPngFormatOpaque : kPngFormatWithAlpha;
  png_alloc_size_t size = 0;
  const png_int_32 rowStride = width * channels;
  // With a null buffer this pass just works out the size; the second pass writes the data.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rows.data(), rowStride, nullptr)) {
    const std::string message = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return imageFailure(message);
  }
  Bytes bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rows.data(), rowStride, nullptr)) {
    const std::string message = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return imageFailure(message);
  }
  // The second call stores the number of bytes really written in `size`.
  bytes.resize(size);
  png_image_free(&png);
  return bytes;
}

}  // namespace odl
