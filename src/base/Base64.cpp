#include "base/Base64.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/LargeBuffers.h"

namespace odl {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two-character table: every 12-bit group maps to two output characters at once.
struct EncodeTable {
  std::array<std::uint16_t, 4096> pairs{};
  constexpr EncodeTable() {
    for (unsigned i = 0; i < 4096; ++i) {
      const auto hi = static_cast<std::uint8_t>(kAlphabet[i >> 6]);
      const auto lo = static_cast<std::uint8_t>(kAlphabet[i & 63]);
      pairs[i] = static_cast<std::uint16_t>(hi | (lo << 8));  // little-endian store order
    }
  }
};

constexpr std::uint32_t kInvalid = 0xFF000000u;  // valid quads never set these bits

// Per-position decode tables: a quad's value is the OR of four lookups; any invalid
// character sets the high bit pattern kInvalid can detect.
struct DecodeTables {
  std::array<std::uint32_t, 256> d0{}, d1{}, d2{}, d3{};
  constexpr DecodeTables() {
    for (unsigned i = 0; i < 256; ++i) {
      d0[i] = d1[i] = d2[i] = d3[i] = kInvalid;
    }
    for (unsigned i = 0; i < 64; ++i) {
      const auto c = static_cast<std::uint8_t>(kAlphabet[i]);
      d0[c] = i << 18;
      d1[c] = i << 12;
      d2[c] = i << 6;
      d3[c] = i;
    }
  }
};

constexpr EncodeTable kEncode;
constexpr DecodeTables kDecode;

}  // namespace

namespace {

// Encodes `size` bytes into `dst`, which has room for ((size + 2) / 3) * 4 characters.
void encodeInto(char* dst, const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (static_cast<std::uint32_t>(data[i]) << 16) |
                            (static_cast<std::uint32_t>(data[i + 1]) << 8) | data[i + 2];
    const std::uint16_t a = kEncode.pairs[v >> 12];
    const std::uint16_t b = kEncode.pairs[v & 0xFFF];
    std::memcpy(dst, &a, 2);
    std::memcpy(dst + 2, &b, 2);
    dst += 4;
  }
  const std::size_t rest = size - i;
  if (rest == 1) {
    const std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
    dst[0] = kAlphabet[(v >> 18) & 63];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = '=';
    dst[3] = '=';
  } else if (rest == 2) {
    const std::uint32_t v = (static_cast<std::uint32_t>(data[i]) << 16) |
                            (static_cast<std::uint32_t>(data[i + 1]) << 8);
    dst[0] = kAlphabet[(v >> 18) & 63];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = kAlphabet[(v >> 6) & 63];
    dst[3] = '=';
  }
}

}  // namespace

std::size_t base64EncodedSize(std::size_t size) {
  return ((size + 2) / 3) * 4;
}

void base64EncodeAppend(std::string& out, const std::uint8_t* data, std::size_t size) {
  // Encoded a block at a time through a small buffer that stays in the cache, and appended:
  // the output is written once, never zero-filled first.
  constexpr std::size_t kBlock = 3 * 2048;
  char buffer[kBlock / 3 * 4];
  out.reserve(out.size() + base64EncodedSize(size));
  adviseHugePages(out.data() + out.size(), out.capacity() - out.size());
  for (std::size_t done = 0; done < size; done += kBlock) {
    const std::size_t n = std::min(kBlock, size - done);
    encodeInto(buffer, data + done, n);
    out.append(buffer, base64EncodedSize(n));
  }
}

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  base64EncodeAppend(out, data, size);
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes{};
  std::size_t padding = 0;
  if (text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;
  const std::size_t fullQuads = text.size() / 4 - (padding ? 1 : 0);
  Bytes out(fullQuads * 3 + (padding == 1 ? 2 : padding == 2 ? 1 : 0));
  const auto* src = reinterpret_cast<const std::uint8_t*>(text.data());
  std::uint8_t* dst = out.data();
  for (std::size_t q = 0; q < fullQuads; ++q, src += 4, dst += 3) {
    const std::uint32_t a = kDecode.d0[src[0]], b = kDecode.d1[src[1]], c = kDecode.d2[src[2]],
                        d = kDecode.d3[src[3]];
    const std::uint32_t v = a | b | c | d;
    if (v & kInvalid) return std::nullopt;
    dst[0] = static_cast<std::uint8_t>(v >> 16);
    dst[1] = static_cast<std::uint8_t>(v >> 8);
    dst[2] = static_cast<std::uint8_t>(v);
  }
  if (padding) {
    const std::uint32_t a = kDecode.d0[src[0]], b = kDecode.d1[src[1]];
    const std::uint32_t c = padding == 1 ? kDecode.d2[src[2]] : 0;
    const std::uint32_t v = a | b | c;
    if (v & kInvalid) return std::nullopt;
    // Unused low bits must be zero (canonical encoding).
    if (padding == 2 && (v & 0xFFFF) != 0) return std::nullopt;
    if (padding == 1 && (v & 0xFF) != 0) return std::nullopt;
    dst[0] = static_cast<std::uint8_t>(v >> 16);
    if (padding == 1) dst[1] = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace odl
