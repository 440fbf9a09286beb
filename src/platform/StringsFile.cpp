/*
 * Finds one key in the raw bytes of a strings table. The bytes are first turned into UTF-8, then a
 * reader with a single forward position takes entry after entry until the key matches, the text
 * ends or the syntax breaks. The surrogate decoder serves both steps, for UTF-16 files and for
 * escapes inside quoted strings. Nothing is cached, so each lookup scans from the start.
 */
#include "platform/StringsFile.h"

#include <cctype>
#include <cstdint>

#include "base/AsciiCase.h"
#include "base/Utf8.h"

namespace odl {
namespace {

// Appends UTF-16 code units as UTF-8, combining surrogate pairs (a lone surrogate becomes
// U+FFFD).
class Utf16Decoder {
 public:
  // A high surrogate is held back until the next unit shows whether it has a partner. Callers must
  // flush after the last unit, or a trailing half would vanish instead of becoming U+FFFD.
  void add(std::uint32_t unit, std::string& out) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      flush(out);
      high_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_ != 0) {
        // Each half gives 10 bits: D83D and DE00 make 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
      } else {
        appendUtf8(out, 0xFFFD);
      }
      return;
    }
    flush(out);
    appendUtf8(out, unit);
  }
  void flush(std::string& out) {
    if (high_ != 0) appendUtf8(out, 0xFFFD);
    high_ = 0;
  }

 private:
  // The waiting high surrogate; 0 means none, which no surrogate can equal.
  std::uint32_t high_ = 0;
};

// The file's text as UTF-8: UTF-16 files are recognised by their byte order mark.
std::string toUtf8(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    return std::string(bytes.substr(3));
  }
  const bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
  const bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
  // Without a mark the bytes are taken as UTF-8 unchecked.
  if (!little && !big) return std::string(bytes);
  std::string out;
  Utf16Decoder decoder;
  // Starts after the two mark bytes; an odd byte at the end is dropped.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t unit =
        little ? (byte(i) | (byte(i + 1) << 8)) : ((byte(i) << 8) | byte(i + 1));
    decoder.add(unit, out);
  }
  decoder.flush(out);
  return out;
}

// Holds a view, so the text must outlive the reader. Each reading method skips white space and
// comments first.
class StringsReader {
 public:
  explicit StringsReader(std::string_view text) : text_(text) {}

  // Skips white space and comments; false at the end or at an unterminated comment.
  bool skipToToken() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        const auto end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else if (text_.compare(pos_, 2, "//") == 0) {
        const auto end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else {
        return true;
      }
    }
    return false;
  }

  // On a mismatch the character stays unread, so the caller can try another one at the same place.
  bool expect(char c) {
    if (!skipToToken() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A quoted string or a bare word of letters, digits and _ . $ : / -.
  std::optional<std::string> readString() {
    if (!skipToToken()) return std::nullopt;
    if (text_[pos_] != '"') return readBareWord();
    ++pos_;
    std::string out;
    Utf16Decoder escapes;  // \U escapes are UTF-16 units, surrogate pairs included
    while (pos_ < text_.size() && text_[pos_] != '"') {
      const char c = text_[pos_++];
      if (c != '\\') {
        // A raw character ends any pending surrogate pair, and the flush must come before the
        // append to keep the order.
        escapes.flush(out);
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      if (e == 'U' || e == 'u') {
        std::uint32_t unit = 0;
        int digits = 0;
        // Takes one to four digits and stops at the first other character: \U00e9 gives 14 * 16 +
        // 9 = 233, and \U41 before a quote gives 65.
        while (digits < 4 && pos_ < text_.size() &&
               std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
          const char h = asciiLower(text_[pos_++]);
          unit = unit * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : h - 'a' + 10);
          ++digits;
        }
        if (digits == 0) return std::nullopt;
        escapes.add(unit, out);
        continue;
      }
      escapes.flush(out);
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        default:
          out.push_back(e);
          break;  // \" \\ \' and anything else stands for itself
      }
    }
    escapes.flush(out);
    if (pos_ >= text_.size()) return std::nullopt;  // unterminated
    ++pos_;
    return out;
  }

 private:
  std::optional<std::string> readBareWord() {
    const auto start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '$' &&
          c != ':' && c != '/' && c != '-') {
        break;
      }
      ++pos_;
    }
    // An empty word is a syntax error, for example when "=" stands where a key belongs.
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The first entry with the key wins. A syntax error before it ends the search with nothing, even
// if the key follows later.
std::optional<std::string> lookUpStringsEntry(std::string_view fileBytes, std::string_view key) {
  // This string owns the text the reader looks at, so it has to stay alive through the loop.
  const std::string text = toUtf8(fileBytes);
  StringsReader reader(text);
  while (reader.skipToToken()) {
    const auto k = reader.readString();
    if (!k) return std::nullopt;
    // `"key";` alone maps the key to itself.
    if (reader.expect(';')) {
      if (*k == key) return k;
      continue;
    }
    if (!reader.expect('=')) return std::nullopt;
    const auto v = reader.readString();
    // The closing semicolon is required before the key is compared, so an unfinished entry gives
    // no value.
    if (!v || !reader.expect(';')) return std::nullopt;
    if (*k == key) return v;
  }
  return std::nullopt;
}

}  // namespace odl
