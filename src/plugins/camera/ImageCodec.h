#pragma once
// JPEG (libjpeg-turbo) and PNG (libpng) decoding into cairo bitmaps and encoding back.
// Every failure is an error of domain kImageErrorDomain with a description; nothing here
// exits, throws or prints.

#include <optional>
#include <string>

#include "base/Expected.h"
#include "base/Value.h"
#include "plugins/camera/CameraImage.h"

namespace odl {

inline constexpr const char* kImageErrorDomain = "image";

enum class ImageFileType { Unknown, JPEG, PNG };

// The type the leading bytes announce.
ImageFileType imageFileTypeOf(const Bytes& data);

// Decodes a JPEG or PNG. A JPEG's orientation tag comes from its EXIF Orientation; PNGs are
// upright. Pictures above kMaxDecodedPixels pixels are refused.
inline constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 27;
// `minimumScale` (0 < s <= 1) lets a JPEG decode at a reduced size, 1/2, 1/4 or 1/8 of each
// side (libjpeg's DCT scaling, much cheaper than decoding whole and scaling down), as long
// as the result keeps at least that fraction of each side. PNGs always decode whole.
Expected<CameraImage> decodeImage(const Bytes& data, double minimumScale = 1.0);
// The displayed size of a JPEG or PNG (sides swapped for the quarter-turn orientations),
// read from its header without decoding the pixels.
std::optional<Size> displayedImageSize(const Bytes& data);

// Encodes the bitmap (its orientation tag is not applied) as a baseline JPEG. `quality` is
// 0.0 to 1.0. `exifPayload`, when not empty, is written as the APP1 segment ("Exif\0\0"
// followed by the TIFF structure).
Expected<Bytes> encodeJPEG(const CameraImage& image, double quality, const Bytes& exifPayload = {});
// Encodes the bitmap as PNG: RGB when the image is opaque, RGBA otherwise.
Expected<Bytes> encodePNG(const CameraImage& image);

}  // namespace odl
