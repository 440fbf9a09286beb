#include "base/Utf8.h"

#include <cstdint>
#include <cstring>

namespace odl {
namespace {

// Whether the eight bytes at `i` are all there and all ASCII.
bool isAsciiWord(const unsigned char* s, std::size_t n, std::size_t i) {
  std::uint64_t word = 0;
  if (n - i < sizeof word) return false;
  std::memcpy(&word, s + i, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// Whether the 32 bytes at `i` are all there and all ASCII: long ASCII runs (megabytes of
// Base64 or JSON in a statement) are checked a block at a time.
bool isAsciiBlock(const unsigned char* s, std::size_t n, std::size_t i) {
  std::uint64_t words[4];
  if (n - i < sizeof words) return false;
  std::memcpy(words, s + i, sizeof words);
  return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed. For an
// ill-formed sequence `bad` receives the length of its maximal subpart (at least 1), so a
// repair consumes exactly the bytes a decoder would reject together.
std::size_t sequenceAt(const unsigned char* s, std::size_t n, std::size_t i, std::size_t& bad) {
  const unsigned char c = s[i];
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= n) return 0;
    const unsigned char next = s[i + k];
    const bool inRange = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!inRange) return 0;
    bad = k + 1;
  }
  return length;
}

}  // namespace

std::size_t validUtf8PrefixLength(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII (Base64 of byte answers, most statements) are checked a block or a
    // word at a time.
    if (isAsciiBlock(s, n, i)) {
      i += 32;
      continue;
    }
    if (isAsciiWord(s, n, i)) {
      i += 8;
      continue;
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t length = sequenceAt(s, n, i, bad);
    if (length == 0) return i;
    i += length;
  }
  return n;
}

bool isValidUtf8(std::string_view text) {
  return validUtf8PrefixLength(text) == text.size();
}

bool isValidUtf8(const Bytes& bytes) {
  return isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string toValidUtf8(std::string_view text) {
  std::size_t i = validUtf8PrefixLength(text);
  if (i == text.size()) return std::string(text);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n + 8);
  out.append(text.substr(0, i));
  while (i < n) {
    std::size_t bad = 0;
    const std::size_t length = sequenceAt(s, n, i, bad);
    if (length == 0) {
      out.append(kReplacement);
      i += bad;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

bool makeValidUtf8(std::string& text) {
  if (isValidUtf8(text)) return false;
  text = toValidUtf8(text);
  return true;
}

void appendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

std::string latin1ToUtf8(const Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) appendUtf8(out, byte);
  return out;
}

}  // namespace odl
