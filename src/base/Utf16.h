#pragma once
// Lengths and cuts of UTF-8 text counted in UTF-16 code units, the unit the page's own
// string lengths use (batch-size threshold, cut of logged command texts).

#include <cstddef>
#include <string_view>

namespace odl {

// UTF-16 code units of the UTF-8 text: one per code point, two for code points above
// U+FFFF (4-byte sequences). Malformed bytes count one unit each.
inline std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte & 0xC0) != 0x80) ++units;  // every byte that starts a sequence
    if ((byte & 0xF8) == 0xF0) ++units;  // 4-byte sequences need a surrogate pair
  }
  return units;
}

// The longest prefix of the text that holds at most `maxUnits` UTF-16 code units and does
// not split a UTF-8 sequence.
inline std::string_view utf16Prefix(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t needed = (byte & 0xF8) == 0xF0 ? 2 : 1;
    if (units + needed > maxUnits) return utf8.substr(0, i);
    units += needed;
  }
  return utf8;
}

}  // namespace odl
