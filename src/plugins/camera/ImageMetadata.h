#pragma once
// Image properties in the platform's dictionary form, read and written with libexif:
// the groups "{Exif}", "{TIFF}" and "{GPS}" (one per image file directory), keyed by tag
// name ("DateTimeOriginal", "Make", and in the GPS group without the "GPS" prefix:
// "Latitude", "LatitudeRef", ...). GPS positions are decimal degrees, the GPS time stamp a
// "HH:mm:ss.SSSSSS" text; rationals read as doubles; several components as arrays.

#include <optional>

#include "base/Value.h"
#include "platform/Geometry.h"

namespace odl {

inline constexpr const char* kCGImagePropertyExifDictionary = "{Exif}";
inline constexpr const char* kCGImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* kCGImagePropertyGPSDictionary = "{GPS}";
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";
inline constexpr const char* kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kCGImagePropertyGPSLatitude = "Latitude";
inline constexpr const char* kCGImagePropertyGPSLatitudeRef = "LatitudeRef";
inline constexpr const char* kCGImagePropertyGPSLongitude = "Longitude";
inline constexpr const char* kCGImagePropertyGPSLongitudeRef = "LongitudeRef";
inline constexpr const char* kCGImagePropertyGPSAltitude = "Altitude";
inline constexpr const char* kCGImagePropertyGPSAltitudeRef = "AltitudeRef";
inline constexpr const char* kCGImagePropertyGPSTimeStamp = "TimeStamp";
inline constexpr const char* kCGImagePropertyGPSDateStamp = "DateStamp";

// The EXIF Orientation (1 to 8) of a JPEG, when it carries one.
std::optional<int> readExifOrientation(const Bytes& jpeg);

// The properties of the first image of a JPEG or PNG: "PixelWidth", "PixelHeight", the
// "Orientation" when known, and the EXIF, TIFF and GPS groups that are present. Nothing
// when the bytes are not a picture this reader understands.
std::optional<Dictionary> readImageProperties(const Bytes& data);

// An APP1 payload ("Exif\0\0" and the TIFF structure) holding the given groups. Entries
// whose name or value libexif cannot write are left out.
Bytes exifPayloadFromGroups(const Dictionary& groups);

// A JPEG with the same compressed image as `jpeg` and its EXIF block replaced by the
// existing groups overlaid with `metadata`'s groups. The Orientation and pixel dimensions
// always describe the image actually stored. Nothing when `jpeg` is not a well-formed JPEG
// or the block would not fit into a segment.
std::optional<Bytes> rewriteJPEGWithMetadata(const Bytes& jpeg, const Dictionary& metadata);

}  // namespace odl
