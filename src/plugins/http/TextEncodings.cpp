/*
 * Converts response bytes to UTF-8 text, refusing input that is not valid in the chosen encoding.
 * A charset name is first mapped to a TextEncoding, and decodeText then hands the bytes to the
 * decoder for it. Callers without a charset name take the candidate list and try its entries in
 * order. Nothing is remembered between calls except that list, which is built once and then only
 * read.
 */
#include "plugins/http/TextEncodings.h"

#include <array>
#include <cstdint>

#include "base/AsciiCase.h"
#include "base/Utf8.h"
#include "platform/http/HTTPTypes.h"

namespace odl {
namespace {

// Windows-1252 code points of the bytes 0x80-0x9F (0: the byte is undefined).
constexpr std::array<std::uint16_t, 32> kCP1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ISO Latin-2 code points of the bytes 0xA0-0xFF.
constexpr std::array<std::uint16_t, 96> kLatin2High = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164,
    0x0179, 0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170,
    0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// Serves ASCII, Windows-1252 and ISO-8859-2, which agree on the bytes below 0x80. Only higher
// bytes need the switch, and one undefined byte fails the whole text.
std::optional<std::string> decodeSingleByte(const Bytes& bytes, TextEncoding encoding) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    std::uint32_t cp = b;
    if (b >= 0x80) {
      switch (encoding) {
        case TextEncoding::ASCII:
          return std::nullopt;
        case TextEncoding::WindowsCP1252:
          if (b < 0xA0) {
            // Byte 0x80 reads entry 0 and becomes 0x20AC, the euro sign. Byte 0x81 reads entry 1,
            // which is 0, and the decode fails.
            cp = kCP1252High[b - 0x80];
            if (cp == 0) return std::nullopt;
          }
          break;
        case TextEncoding::ISOLatin2:
          // Byte 0xA1 reads entry 1 and becomes 0x0104. Bytes 0x80 to 0x9F keep their own value as
          // control characters.
          if (b >= 0xA0) cp = kLatin2High[b - 0xA0];
          break;
        default:
          break;
      }
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::optional<std::string> decodeUtf16(const Bytes& bytes) {
  // Each unit takes two bytes, so an odd length cannot be UTF-16. The check also lets unit() read
  // a pair at every even index.
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::size_t i = 0;
  bool bigEndian = true;
  if (bytes.size() >= 2) {
    // A byte-order mark sets the byte order and is skipped, so it does not appear in the text.
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
      bigEndian = false, i = 2;
    else if (bytes[0] == 0xFE && bytes[1] == 0xFF)
      i = 2;
  }
  auto unit = [&](std::size_t at) -> std::uint32_t {
    return bigEndian ? (bytes[at] << 8 | bytes[at + 1]) : (bytes[at + 1] << 8 | bytes[at]);
  };
  std::string out;
  for (; i < bytes.size(); i += 2) {
    std::uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate needs a whole second unit, whose last byte is at i + 3. Text that ends
      // after the first half is refused.
      if (i + 3 >= bytes.size()) return std::nullopt;
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // The units 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      // Steps over the low half; the loop's own step covers the high one.
      i += 2;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      // A low surrogate without a high one before it is not valid.
      return std::nullopt;
    }
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace

const std::vector<TextEncoding>& candidateTextEncodings() {
  // UTF-8 comes first because it is strict. The single-byte encodings accept nearly any input and
  // would turn multi-byte characters into several wrong ones.
  static const std::vector<TextEncoding> candidates = {
      TextEncoding::UTF8,      TextEncoding::WindowsCP1252, TextEncoding::ISOLatin1,
      TextEncoding::ISOLatin2, TextEncoding::ASCII,         TextEncoding::Unicode};
  return candidates;
}

TextEncoding textEncodingForCharset(std::string_view charset) {
  const std::string name = asciiLowercase(charset);
  if (name == "utf-8" || name == "utf8") return TextEncoding::UTF8;
  if (name == "windows-1252" || name == "cp1252" || name == "x-cp1252") {
    return TextEncoding::WindowsCP1252;
  }
  if (name == "iso-8859-1" || name == "iso_8859-1" || name == "latin1" || name == "l1" ||
      name == "iso-ir-100" || name == "ibm819" || name == "cp819") {
    return TextEncoding::ISOLatin1;
  }
  if (name == "iso-8859-2" || name == "iso_8859-2" || name == "latin2" || name == "l2" ||
      name == "iso-ir-101") {
    return TextEncoding::ISOLatin2;
  }
  if (name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968" || name == "iso646-us") {
    return TextEncoding::ASCII;
  }
  if (name == "utf-16" || name == "iso-10646-ucs-2") return TextEncoding::Unicode;
  // Invalid differs from having no charset at all: decodeResponseData fails on it at once and
  // tries no candidates.
  return TextEncoding::Invalid;
}

std::optional<std::string> decodeText(const Bytes& bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::UTF8:
      // Valid bytes already are the result and are copied unchanged.
      if (!isValidUtf8(bytes)) return std::nullopt;
      return std::string(bytes.begin(), bytes.end());
    case TextEncoding::ISOLatin1:
      return latin1ToUtf8(bytes);
    case TextEncoding::ASCII:
    case TextEncoding::ISOLatin2:
    case TextEncoding::WindowsCP1252:
      return decodeSingleByte(bytes, encoding);
    case TextEncoding::Unicode:
      return decodeUtf16(bytes);
    case TextEncoding::Invalid:
      break;
  }
  return std::nullopt;
}

}  // namespace odl
