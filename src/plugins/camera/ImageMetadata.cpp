/*
 * Reads and writes EXIF metadata in JPEG bytes without touching the compressed picture. scanJpeg
 * walks the segments up to the first scan and records the frame size, the EXIF blocks and the
 * place for a new one; libexif parses the first block, and groupsOf turns its entries into TIFF,
 * Exif and GPS dictionaries. Writing goes the other way: exifPayloadFromGroups finds a tag for
 * each key, stores the value in a suitable format and serialises the result.
 * rewriteJPEGWithMetadata joins both directions by merging new groups over the old ones and
 * splicing the fresh block into the file. PNG data yields its pixel size alone.
 */
#include "plugins/camera/ImageMetadata.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace odl {
namespace {

// ---- JPEG segment layout ----

struct JpegLayout {
  // Never lies beyond the start of an EXIF segment, because it moves just over APP0 segments that
  // follow SOI without a gap. The splice in rewriteJPEGWithMetadata relies on this.
  std::size_t insertAt = 2;   // after SOI, or after a leading JFIF APP0
  std::size_t scanStart = 0;  // the SOS marker
  // Covers every EXIF segment before the scan, marker bytes included, so a rewrite can drop them
  // all.
  std::vector<std::pair<std::size_t, std::size_t>> exifSegments;  // [begin, end)
  // Excludes the marker and length but includes the "Exif\0\0" header, which libexif expects at
  // the start.
  std::size_t exifPayloadBegin = 0, exifPayloadEnd = 0;           // first EXIF block
  int width = 0, height = 0;
};

// The frame markers share their range with three others: C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic coding conditions), which carry no picture size.
bool isStartOfFrame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Succeeds only when a start-of-scan marker is reached with well-formed segments before it; the
// size can still be 0 x 0 if no frame header was seen, so callers that need it check.
std::optional<JpegLayout> scanJpeg(const Bytes& data) {
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  JpegLayout layout;
  std::size_t pos = 2;
  while (pos + 4 <= data.size()) {
    if (data[pos] != 0xFF) return std::nullopt;
    const std::uint8_t marker = data[pos + 1];
    // A marker may be preceded by extra FF bytes, so step one byte and look again.
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length field
      pos += 2;
      continue;
    }
    if (marker == 0xD9) return std::nullopt;  // ends before any scan
    if (marker == 0xDA) {
      layout.scanStart = pos;
      return layout;
    }
    // Big-endian, and it counts its own two bytes but not the marker. A segment at 2 with length
    // 16 therefore ends at 2 + 2 + 16 = 20.
    const std::size_t length = (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
    const std::size_t end = pos + 2 + length;
    // A length under 2 could not even cover its own field, and an end past the data means a
    // truncated file; checking here keeps the reads below in bounds.
    if (length < 2 || end > data.size()) return std::nullopt;
    // Comparing with insertAt makes a run of APP0 segments right after SOI count as one block; an
    // APP0 further on leaves the position alone.
    if (marker == 0xE0 && pos == layout.insertAt) layout.insertAt = end;
    // Length 8 is the minimum for the length field plus the six identifier bytes. APP1 is also
    // used for other data, such as XMP, which is left alone.
    if (marker == 0xE1 && length >= 8 && std::memcmp(&data[pos + 4], "Exif\0\0", 6) == 0) {
      if (layout.exifSegments.empty()) {
        layout.exifPayloadBegin = pos + 4;
        layout.exifPayloadEnd = end;
      }
      layout.exifSegments.emplace_back(pos, end);
    }
    // After the length come one precision byte, then height and width, two bytes each; 7 is the
    // length that covers them.
    if (isStartOfFrame(marker) && length >= 7) {
      layout.height = (data[pos + 5] << 8) | data[pos + 6];
      layout.width = (data[pos + 7] << 8) | data[pos + 8];
    }
    pos = end;
  }
  return std::nullopt;
}

std::optional<Size> pngSize(const Bytes& data) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // IHDR has to be the first chunk: 8 signature bytes and 4 length bytes put its name at 12, width
  // at 16 and height at 20, hence the minimum of 24.
  if (data.size() < 24 || std::memcmp(data.data(), kSignature, 8) != 0 ||
      std::memcmp(&data[12], "IHDR", 4) != 0) {
    return std::nullopt;
  }
  const auto word = [&](std::size_t at) {
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
           (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
  };
  return Size{static_cast<double>(word(16)), static_cast<double>(word(20))};
}

// ---- libexif handles ----

struct ExifDataRelease {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataHandle = std::unique_ptr<ExifData, ExifDataRelease>;

struct ExifMemRelease {
  void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};
using ExifMemHandle = std::unique_ptr<ExifMem, ExifMemRelease>;

struct ExifEntryRelease {
  void operator()(ExifEntry* entry) const { exif_entry_unref(entry); }
};
using ExifEntryHandle = std::unique_ptr<ExifEntry, ExifEntryRelease>;

// libexif's option that rewrites loaded entries into its standard layout (bit 1 of
// ExifDataOption); we keep what we load exactly as it is.
constexpr auto kExifOptionRewriteEntries = static_cast<ExifDataOption>(1 << 1);

// A fresh ExifData that keeps what it loads as it is (no "fixing" of entries).
ExifDataHandle newExifData() {
  ExifDataHandle exif(exif_data_new());
  if (!exif) return nullptr;
  exif_data_unset_option(exif.get(), kExifOptionRewriteEntries);
  // Unknown tags stay loaded too; whether one shows up in a dictionary is decided later by keyOf.
  exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  // Big-endian applies to data built from scratch. Loading a payload replaces it with that
  // payload's order, so readers ask for the order instead of assuming it.
  exif_data_set_byte_order(exif.get(), EXIF_BYTE_ORDER_MOTOROLA);
  return exif;
}

ExifDataHandle loadExifPayload(const std::uint8_t* payload, std::size_t size) {
  ExifDataHandle exif = newExifData();
  if (!exif) return nullptr;
  // Returns no status: a damaged payload gives an ExifData with few or no entries, so a non-null
  // handle does not mean that anything was parsed.
  exif_data_load_data(exif.get(), payload, static_cast<unsigned>(size));
  return exif;
}

struct Group {
  ExifIfd ifd;
  const char* key;
};
// Reading, merging and writing all loop over this table. Directories not listed, such as the
// thumbnail's, do not appear in the dictionaries and so are not carried into a rewritten file.
constexpr Group kGroups[] = {
    {EXIF_IFD_0, kCGImagePropertyTIFFDictionary},
    {EXIF_IFD_EXIF, kCGImagePropertyExifDictionary},
    {EXIF_IFD_GPS, kCGImagePropertyGPSDictionary},
};

bool isGpsDegrees(ExifTag tag) {
  return tag == EXIF_TAG_GPS_LATITUDE || tag == EXIF_TAG_GPS_LONGITUDE ||
         tag == EXIF_TAG_GPS_DEST_LATITUDE || tag == EXIF_TAG_GPS_DEST_LONGITUDE;
}

// The dictionary key of a tag in a directory (GPS keys drop the "GPS" prefix).
std::optional<std::string> keyOf(ExifTag tag, ExifIfd ifd) {
  // A tag unknown in this directory has no name and is left out by groupsOf. The directory matters
  // because the same number can mean different things in different ones.
  const char* name = exif_tag_get_name_in_ifd(tag, ifd);
  if (!name) return std::nullopt;
  std::string key = name;
  // "GPSLatitude" becomes "Latitude"; a name of just "GPS" would be left whole rather than
  // emptied.
  if (ifd == EXIF_IFD_GPS && key.rfind("GPS", 0) == 0 && key.size() > 3) key.erase(0, 3);
  return key;
}

// The tag a dictionary key names in a directory.
std::optional<ExifTag> tagOf(const std::string& key, ExifIfd ifd) {
  // Accepts GPS keys with or without the prefix, so "Latitude" and "GPSLatitude" find the same
  // tag.
  const std::string wanted = ifd == EXIF_IFD_GPS && key.rfind("GPS", 0) != 0 ? "GPS" + key : key;
  const unsigned count = exif_tag_table_count();
  for (unsigned i = 0; i < count; ++i) {
    const ExifTag tag = exif_tag_table_get_tag(i);
    const char* name = exif_tag_get_name_in_ifd(tag, ifd);
    if (name && wanted == name) return tag;
  }
  return std::nullopt;
}

// "HH:mm:ss.SSSSSS"
std::string formatGpsTime(int hours, int minutes, double seconds) {
  char text[32];
  // The seconds are nine characters wide including the point: 9, 5 and 7.25 give
  // "09:05:07.250000".
  std::snprintf(text, sizeof text, "%02d:%02d:%09.6f", hours, minutes, seconds);
  return text;
}

double rationalValue(ExifRational r) {
  // A zero denominator, which files may use for an unknown value, reads as 0 instead of dividing
  // by zero.
  return r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0.0;
}
double rationalValue(ExifSRational r) {
  return r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0.0;
}

// Turns an entry's raw bytes into a Value: text, a byte block, a single number, or an array when
// there are several components. Returns nothing for missing data, too few bytes, no components or
// an unsupported format.
std::optional<Value> entryValue(const ExifEntry& entry, ExifByteOrder order, ExifIfd ifd) {
  const unsigned char* data = entry.data;
  const std::size_t count = entry.components;
  const std::size_t unit = exif_format_get_size(entry.format);
  // Bounds the reads below: after this check the declared components fit inside the entry's data.
  // Formats of unknown size pass here and fall out in the switch.
  if (!data || (unit && entry.size < count * unit)) return std::nullopt;
  if (entry.format == EXIF_FORMAT_ASCII) {
    // Stops at the first NUL, or at the end of the data when no terminator was stored.
    return Value(std::string(reinterpret_cast<const char*>(data),
                             strnlen(reinterpret_cast<const char*>(data), entry.size)));
  }
  if (entry.format == EXIF_FORMAT_UNDEFINED) return Value(Bytes(data, data + entry.size));
  if (ifd == EXIF_IFD_GPS && entry.format == EXIF_FORMAT_RATIONAL && count == 3) {
    const double a = rationalValue(exif_get_rational(data, order));
    const double b = rationalValue(exif_get_rational(data + 8, order));
    const double c = rationalValue(exif_get_rational(data + 16, order));
    // 12 degrees, 30 minutes, 36 seconds give 12 + 0.5 + 0.01 = 12.51. The result carries no
    // hemisphere; that stays in the separate reference tag.
    if (isGpsDegrees(entry.tag)) return Value(a + b / 60 + c / 3600);
    if (entry.tag == EXIF_TAG_GPS_TIME_STAMP) {
      return Value(formatGpsTime(static_cast<int>(a), static_cast<int>(b), c));
    }
  }
  Array values;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* at = data + i * unit;
    switch (entry.format) {
      case EXIF_FORMAT_BYTE:
        values.emplace_back(static_cast<int>(at[0]));
        break;
      case EXIF_FORMAT_SBYTE:
        values.emplace_back(static_cast<int>(static_cast<signed char>(at[0])));
        break;
      case EXIF_FORMAT_SHORT:
        values.emplace_back(static_cast<int>(exif_get_short(at, order)));
        break;
      case EXIF_FORMAT_SSHORT:
        values.emplace_back(static_cast<int>(exif_get_sshort(at, order)));
        break;
      case EXIF_FORMAT_LONG:
        // Goes through long long because an unsigned 32-bit value may not fit an int.
        values.emplace_back(static_cast<long long>(exif_get_long(at, order)));
        break;
      case EXIF_FORMAT_SLONG:
        values.emplace_back(static_cast<long long>(exif_get_slong(at, order)));
        break;
      case EXIF_FORMAT_RATIONAL:
        values.emplace_back(rationalValue(exif_get_rational(at, order)));
        break;
      case EXIF_FORMAT_SRATIONAL:
        values.emplace_back(rationalValue(exif_get_srational(at, order)));
        break;
      default:
        return std::nullopt;
    }
  }
  if (values.empty()) return std::nullopt;
  if (values.size() == 1) return std::move(values.front());
  return Value(std::move(values));
}

// Builds one dictionary for each directory in kGroups that yields at least one value; entries
// without a name or a readable value are skipped.
Dictionary groupsOf(ExifData& exif) {
  Dictionary groups;
  const ExifByteOrder order = exif_data_get_byte_order(&exif);
  for (const Group& group : kGroups) {
    ExifContent* content = exif.ifd[group.ifd];
    if (!content || content->count == 0) continue;
    Dictionary values;
    for (unsigned i = 0; i < content->count; ++i) {
      const ExifEntry* entry = content->entries[i];
      // The maker's private block has offsets of its own; it is not part of these groups.
      if (!entry || entry->tag == EXIF_TAG_MAKER_NOTE) continue;
      const auto key = keyOf(entry->tag, group.ifd);
      if (!key) continue;
      if (auto value = entryValue(*entry, order, group.ifd)) values.set(*key, std::move(*value));
    }
    if (!values.empty()) groups.set(group.key, Value(std::move(values)));
  }
  return groups;
}

// ---- Writing ----

// Numbers as a list of doubles (a number, an array of numbers, or numeric text).
std::vector<double> numbersOf(const Value& value) {
  std::vector<double> numbers;
  const auto add = [&](const Value& v) {
    if (v.isNumber()) {
      numbers.push_back(v.asDouble());
    } else if (v.isBool()) {
      numbers.push_back(v.asBool() ? 1 : 0);
    } else if (v.isString() && !v.asString().empty()) {
      char* end = nullptr;
      const double parsed = std::strtod(v.asString().c_str(), &end);
      // The text must be a number to its last character: "12.5" counts, "12 mm" is ignored. An
      // element that is no number is dropped from an array without failing the rest.
      if (end && *end == '\0') numbers.push_back(parsed);
    }
  };
  if (value.isArray()) {
    for (const Value& element : value.asArray()) add(element);
  } else {
    add(value);
  }
  return numbers;
}

// A fraction close to `value` whose parts fit the 32-bit fields.
ExifRational toRational(double value) {
  // The unsigned field cannot hold a sign, so the magnitude is stored.
  value = std::fabs(value);
  // Written as a negated comparison so that NaN also lands here, along with values too large for
  // the field.
  if (!(value < 4294967295.0)) return {4294967295u, 1};
  std::uint32_t denominator = 1;
  // Multiplies the denominator by ten until the fraction is exact, reaches 1000000 or would
  // overflow the numerator. 2.5 becomes 25/10, and a third ends as 333333/1000000.
  while (denominator < 1000000 && value != std::floor(value * denominator) / denominator &&
         value * denominator * 10 < 4294967295.0) {
    denominator *= 10;
  }
  return {static_cast<std::uint32_t>(std::llround(value * denominator)), denominator};
}

// Works like toRational but keeps the sign and stops at the signed 32-bit limit; the search runs
// on the magnitude so both signs get the same denominator.
ExifSRational toSRational(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < 2147483647.0)) return {value < 0 ? -2147483647 : 2147483647, 1};
  std::int32_t denominator = 1;
  while (denominator < 1000000 && magnitude != std::floor(magnitude * denominator) / denominator &&
         magnitude * denominator * 10 < 2147483647.0) {
    denominator *= 10;
  }
  return {static_cast<std::int32_t>(std::llround(value * denominator)), denominator};
}

// Degrees, minutes and seconds of a decimal position; hours, minutes and seconds of a
// "HH:mm:ss.SSSSSS" time stamp.
std::optional<std::vector<double>> gpsTriple(ExifTag tag, const Value& value) {
  if (isGpsDegrees(tag) && value.isNumber()) {
    // The sign is dropped here, since EXIF states the hemisphere in the matching reference tag,
    // which has its own key.
    const double degrees = std::fabs(value.asDouble());
    const double whole = std::floor(degrees);
    // For 12.51 the remainder 0.51 gives 30.6 minutes: 30 are kept, and the other 0.6 becomes
    // about 36 seconds.
    const double minutes = std::floor((degrees - whole) * 60);
    const double seconds = ((degrees - whole) * 60 - minutes) * 60;
    return std::vector<double>{whole, minutes, seconds};
  }
  // A time stamp in another shape returns nothing, and fillEntry then tries the value as plain
  // numbers, such as an array of three.
  if (tag == EXIF_TAG_GPS_TIME_STAMP && value.isString()) {
    int hours = 0, minutes = 0;
    double seconds = 0;
    if (std::sscanf(value.asString().c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) != 3) {
      return std::nullopt;
    }
    return std::vector<double>{static_cast<double>(hours), static_cast<double>(minutes), seconds};
  }
  return std::nullopt;
}

// The format a GPS tag is stored in.
std::optional<ExifFormat> gpsFormat(ExifTag tag) {
  switch (static_cast<int>(tag)) {  // the GPS tags are macros, not enumerators
    case EXIF_TAG_GPS_VERSION_ID:
    case EXIF_TAG_GPS_ALTITUDE_REF:
      return EXIF_FORMAT_BYTE;
    case EXIF_TAG_GPS_LATITUDE:
    case EXIF_TAG_GPS_LONGITUDE:
    case EXIF_TAG_GPS_DEST_LATITUDE:
    case EXIF_TAG_GPS_DEST_LONGITUDE:
    case EXIF_TAG_GPS_TIME_STAMP:
    case EXIF_TAG_GPS_ALTITUDE:
    case EXIF_TAG_GPS_DOP:
    case EXIF_TAG_GPS_SPEED:
    case EXIF_TAG_GPS_TRACK:
    case EXIF_TAG_GPS_IMG_DIRECTION:
    case EXIF_TAG_GPS_DEST_BEARING:
    case EXIF_TAG_GPS_DEST_DISTANCE:
    case EXIF_TAG_GPS_H_POSITIONING_ERROR:
      return EXIF_FORMAT_RATIONAL;
    case EXIF_TAG_GPS_PROCESSING_METHOD:
    case EXIF_TAG_GPS_AREA_INFORMATION:
      return EXIF_FORMAT_UNDEFINED;
    case EXIF_TAG_GPS_DIFFERENTIAL:
      return EXIF_FORMAT_SHORT;
    default:
      return EXIF_FORMAT_ASCII;  // the references, the date stamp, the map datum, ...
  }
}

// A format that can hold the value, for tags libexif has no default for.
std::optional<ExifFormat> inferredFormat(const Value& value) {
  // The first element decides for the whole array; an array without one has no format.
  const Value* sample = value.isArray() ? value.at(0) : &value;
  if (!sample) return std::nullopt;
  // An ASCII entry holds a single text, so an array of strings cannot be stored.
  if (sample->isString()) return value.isArray() ? std::nullopt : std::optional(EXIF_FORMAT_ASCII);
  if (sample->isBytes()) return EXIF_FORMAT_UNDEFINED;
  // Doubles become fractions to keep their decimals. Integers get the smallest fitting type: 640 a
  // SHORT, 70000 a LONG, -5 an SLONG.
  if (sample->kind() == Value::Kind::Double) {
    return sample->asDouble() < 0 ? EXIF_FORMAT_SRATIONAL : EXIF_FORMAT_RATIONAL;
  }
  if (sample->isNumber() || sample->isBool()) {
    const double number = sample->asDouble();
    if (number < 0) return EXIF_FORMAT_SLONG;
    return number <= 65535 ? EXIF_FORMAT_SHORT : EXIF_FORMAT_LONG;
  }
  return std::nullopt;
}

// Fills `entry` (format already chosen) from `value`; false when the value does not fit.
bool fillEntry(ExifEntry& entry, ExifMem* mem, ExifByteOrder order, const Value& value) {
  std::vector<unsigned char> bytes;
  const ExifFormat format = entry.format;
  std::size_t components = 0;
  if (format == EXIF_FORMAT_ASCII) {
    if (!value.isString()) return false;
    bytes.assign(value.asString().begin(), value.asString().end());
    // EXIF text includes its terminator, and the component count covers it.
    bytes.push_back('\0');
    components = bytes.size();
  } else if (format == EXIF_FORMAT_UNDEFINED) {
    if (value.isBytes()) {
      bytes = value.asBytes();
    } else if (value.isString()) {
      bytes.assign(value.asString().begin(), value.asString().end());
    } else {
      for (double n : numbersOf(value)) bytes.push_back(static_cast<unsigned char>(n));
    }
    components = bytes.size();
  } else {
    std::vector<double> numbers;
    // Tag numbers repeat across directories, so the GPS conversions apply only if the entry's
    // parent is this data's GPS directory. Parent links exist because addEntry attaches the entry
    // before filling it.
    if (entry.parent && entry.parent->parent &&
        entry.parent == entry.parent->parent->ifd[EXIF_IFD_GPS]) {
      if (auto triple = gpsTriple(entry.tag, value)) numbers = std::move(*triple);
    }
    // Reached for ordinary tags and for GPS values that are not a position or time text, such as
    // an altitude.
    if (numbers.empty()) numbers = numbersOf(value);
    if (numbers.empty()) return false;
    const std::size_t unit = exif_format_get_size(format);
    if (unit == 0) return false;
    components = numbers.size();
    bytes.resize(components * unit);
    for (std::size_t i = 0; i < components; ++i) {
      unsigned char* at = bytes.data() + i * unit;
      const double n = numbers[i];
      switch (format) {
        case EXIF_FORMAT_BYTE:
        case EXIF_FORMAT_SBYTE:
          at[0] = static_cast<unsigned char>(static_cast<int>(n));
          break;
        case EXIF_FORMAT_SHORT:
          exif_set_short(at, order, static_cast<ExifShort>(n));
          break;
        case EXIF_FORMAT_SSHORT:
          exif_set_sshort(at, order, static_cast<ExifSShort>(n));
          break;
        case EXIF_FORMAT_LONG:
          exif_set_long(at, order, static_cast<ExifLong>(n));
          break;
        case EXIF_FORMAT_SLONG:
          exif_set_slong(at, order, static_cast<ExifSLong>(n));
          break;
        case EXIF_FORMAT_RATIONAL:
          exif_set_rational(at, order, toRational(n));
          break;
        case EXIF_FORMAT_SRATIONAL:
          exif_set_srational(at, order, toSRational(n));
          break;
        default:
          return false;
      }
    }
  }
  // An empty byte block is refused rather than stored as an entry without data.
  if (bytes.empty()) return false;
  auto* data =
      static_cast<unsigned char*>(exif_mem_alloc(mem, static_cast<ExifLong>(bytes.size())));
  if (!data) return false;
  std::memcpy(data, bytes.data(), bytes.size());
  // exif_entry_initialize may have allocated default data for the tag; it is released before the
  // new block takes its place.
  if (entry.data) exif_mem_free(mem, entry.data);
  entry.data = data;
  entry.size = static_cast<unsigned>(bytes.size());
  entry.components = components;
  return true;
}

void addEntry(ExifData& exif, ExifMem* mem, ExifIfd ifd, ExifTag tag, const Value& value) {
  ExifContent* content = exif.ifd[ifd];
  // A tag appears once per directory, so a later key that maps to the same tag replaces the
  // earlier entry.
  if (ExifEntry* old = exif_content_get_entry(content, tag))
    exif_content_remove_entry(content, old);
  ExifEntryHandle entry(exif_entry_new_mem(mem));
  if (!entry) return;
  // The directory takes its own reference, and the handle gives up ours on return. Attaching comes
  // first because exif_entry_initialize needs the parents to learn the byte order.
  exif_content_add_entry(content, entry.get());
  std::optional<ExifFormat> format;
  if (ifd == EXIF_IFD_GPS) {
    format = gpsFormat(tag);
    // The GPS branch skips exif_entry_initialize and takes its format from gpsFormat, so the tag
    // has to be set by hand.
    entry->tag = tag;
  } else {
    exif_entry_initialize(entry.get(), tag);  // libexif's default format for known tags
    // For tags without a default, libexif leaves the entry with no data; its format is then not
    // used and the value decides instead.
    if (entry->format != 0 && entry->size > 0) format = entry->format;
    entry->tag = tag;
  }
  if (!format) format = inferredFormat(value);
  if (format) {
    entry->format = *format;
    if (fillEntry(*entry, mem, exif_data_get_byte_order(&exif), value)) return;
  }
  // No format or no fitting value: the half-made entry is taken out again so it does not reach the
  // saved payload.
  exif_content_remove_entry(content, entry.get());
}

// Serialises to a block that starts with "Exif\0\0", ready for an APP1 segment. An empty result
// means libexif produced no buffer.
Bytes savePayload(ExifData& exif) {
  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  exif_data_save_data(&exif, &buffer, &size);
  Bytes payload;
  if (buffer) payload.assign(buffer, buffer + size);
  std::free(buffer);  // allocated by libexif's default allocator (malloc)
  return payload;
}

}  // namespace

std::optional<int> readExifOrientation(const Bytes& jpeg) {
  const auto layout = scanJpeg(jpeg);
  // Looks at the first EXIF block alone; any later ones are ignored.
  if (!layout || layout->exifSegments.empty()) return std::nullopt;
  ExifDataHandle exif = loadExifPayload(&jpeg[layout->exifPayloadBegin],
                                        layout->exifPayloadEnd - layout->exifPayloadBegin);
  if (!exif) return std::nullopt;
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // Format and size are checked before the read, because a file can declare the tag with another
  // type or with too little data.
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) {
    return std::nullopt;
  }
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  // EXIF defines orientations 1 to 8; anything else is treated as if the tag were absent.
  if (value < 1 || value > 8) return std::nullopt;
  return value;
}

std::optional<Dictionary> readImageProperties(const Bytes& data) {
  Dictionary properties;
  // PNG is tried first and ends here with the two size keys.
  if (const auto size = pngSize(data)) {
    properties.set(kCGImagePropertyPixelWidth, Value(static_cast<long long>(size->width)));
    properties.set(kCGImagePropertyPixelHeight, Value(static_cast<long long>(size->height)));
    return properties;
  }
  const auto layout = scanJpeg(data);
  if (!layout || layout->width == 0 || layout->height == 0) return std::nullopt;
  properties.set(kCGImagePropertyPixelWidth, Value(layout->width));
  properties.set(kCGImagePropertyPixelHeight, Value(layout->height));
  // From here on missing or unreadable EXIF is no failure: the caller still gets the pixel size.
  if (layout->exifSegments.empty()) return properties;
  ExifDataHandle exif = loadExifPayload(&data[layout->exifPayloadBegin],
                                        layout->exifPayloadEnd - layout->exifPayloadBegin);
  if (!exif) return properties;
  const Dictionary groups = groupsOf(*exif);
  if (const Value* tiff = groups.find(kCGImagePropertyTIFFDictionary)) {
    // The orientation is copied to the top level and also stays inside the TIFF group.
    if (const Value* orientation = tiff->get(kCGImagePropertyOrientation)) {
      properties.set(kCGImagePropertyOrientation, *orientation);
    }
  }
  for (const auto& [key, value] : groups) properties.set(key, value);
  return properties;
}

// Builds the payload from nothing, so it holds just what the groups contain. Keys that name no tag
// in their directory, and values that do not fit, are skipped without an error.
Bytes exifPayloadFromGroups(const Dictionary& groups) {
  ExifDataHandle exif = newExifData();
  ExifMemHandle mem(exif_mem_new_default());
  if (!exif || !mem) return {};
  for (const Group& group : kGroups) {
    const Value* values = groups.find(group.key);
    if (!values || !values->isDictionary()) continue;
    for (const auto& [key, value] : values->asDictionary()) {
      if (const auto tag = tagOf(key, group.ifd))
        addEntry(*exif, mem.get(), group.ifd, *tag, value);
    }
  }
  return savePayload(*exif);
}

// Returns nothing if the JPEG cannot be scanned, has no frame size, or the new block is empty or
// too large for one segment; the input is not modified.
std::optional<Bytes> rewriteJPEGWithMetadata(const Bytes& jpeg, const Dictionary& metadata) {
  const auto layout = scanJpeg(jpeg);
  if (!layout || layout->width == 0 || layout->height == 0) return std::nullopt;
  Dictionary groups;
  if (!layout->exifSegments.empty()) {
    if (ExifDataHandle exif = loadExifPayload(&jpeg[layout->exifPayloadBegin],
                                              layout->exifPayloadEnd - layout->exifPayloadBegin)) {
      groups = groupsOf(*exif);
    }
  }
  // The stored image's own orientation and size win over what the new groups say: they
  // may describe the picture before it was redrawn or scaled.
  const Value* existingTiff = groups.find(kCGImagePropertyTIFFDictionary);
  // Copied by value because the merge below changes the very group it comes from. A picture
  // without the tag counts as upright.
  const Value orientation = existingTiff && existingTiff->get(kCGImagePropertyOrientation)
                                ? *existingTiff->get(kCGImagePropertyOrientation)
                                : Value(1);
  for (const Group& group : kGroups) {
    const Value* overlay = metadata.find(group.key);
    if (!overlay || !overlay->isDictionary()) continue;
    Value* target = groups.find(group.key);
    if (!target) {
      groups.set(group.key, Value(Dictionary{}));
      target = groups.find(group.key);
    }
    Dictionary& merged = target->mutableDictionary();
    // Merges key by key: a new value replaces the old one, and old keys the new metadata does not
    // mention survive.
    for (const auto& [key, value] : overlay->asDictionary()) merged.set(key, value);
  }
  // The TIFF group has to exist, since the orientation is written into it whatever the merge
  // brought.
  if (!groups.contains(kCGImagePropertyTIFFDictionary)) {
    groups.set(kCGImagePropertyTIFFDictionary, Value(Dictionary{}));
  }
  groups.find(kCGImagePropertyTIFFDictionary)
      ->mutableDictionary()
      .set(kCGImagePropertyOrientation, orientation);
  // The recorded dimensions are corrected where present but not added where absent. They are the
  // stored width and height, not swapped for the orientation.
  if (Value* exifGroup = groups.find(kCGImagePropertyExifDictionary)) {
    Dictionary& exifValues = exifGroup->mutableDictionary();
    if (exifValues.contains("PixelXDimension"))
      exifValues.set("PixelXDimension", Value(layout->width));
    if (exifValues.contains("PixelYDimension"))
      exifValues.set("PixelYDimension", Value(layout->height));
  }
  const Bytes payload = exifPayloadFromGroups(groups);
  // The 16-bit segment length also counts its own two bytes, so 65533 is the most one segment can
  // carry.
  if (payload.empty() || payload.size() > 65533) return std::nullopt;

  Bytes out;
  // The 4 extra bytes are the new marker and its length field; dropped old blocks can only make
  // the result smaller.
  out.reserve(jpeg.size() + payload.size() + 4);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(layout->insertAt));
  const std::size_t segmentLength = payload.size() + 2;
  out.push_back(0xFF);
  out.push_back(0xE1);
  // High byte first: a payload of 300 bytes gives length 302, written as 01 2E.
  out.push_back(static_cast<std::uint8_t>(segmentLength >> 8));
  out.push_back(static_cast<std::uint8_t>(segmentLength & 0xFF));
  out.insert(out.end(), payload.begin(), payload.end());
  std::size_t pos = layout->insertAt;
  // Copies the stretches between the old EXIF segments and skips the segments themselves. With
  // insertAt 20 and an old block from 20 to 500, nothing is copied first and the rest continues
  // from 500.
  for (const auto& [begin, end] : layout->exifSegments) {
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos),
               jpeg.begin() + static_cast<std::ptrdiff_t>(begin));
    pos = end;
  }
  // The remaining segments and the compressed scan go over byte for byte, so the picture loses no
  // quality.
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos), jpeg.end());
  return out;
}

}  // namespace odl
