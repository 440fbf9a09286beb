// Encoding into UTF-8: single code points at each sequence length, and ISO Latin-1 bytes.

#include <gtest/gtest.h>

#include <string>

#include "base/Utf8.h"

namespace odl {
namespace {

TEST(Utf8EncodeTest, CodePointsTakeOneToFourBytesAtTheirBoundaries) {
  struct Case {
    std::uint32_t codePoint;
    std::string utf8;
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    appendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.utf8) << std::hex << c.codePoint;
    EXPECT_TRUE(isValidUtf8(out)) << std::hex << c.codePoint;
  }
}

TEST(Utf8EncodeTest, Latin1BytesBecomeTheCodePointsOfTheSameValue) {
  struct Case {
    Bytes latin1;
    std::string utf8;
  };
  const Case cases[] = {
      {{}, ""},
      {{'p', 'l', 'a', 'i', 'n'}, "plain"},
      {{'c', 'a', 'f', 0xE9}, "caf\xC3\xA9"},
      {{0x80, 0x9F}, "\xC2\x80\xC2\x9F"},  // C1 controls, not Windows-1252 letters
      {{0xA0, 0xFF}, "\xC2\xA0\xC3\xBF"},
      // Bytes that happen to form UTF-8 are still read one character each.
      {{0xC3, 0xA9}, "\xC3\x83\xC2\xA9"},
      {{0x00, 'a'}, std::string("\0a", 2)},
  };
  for (const auto& c : cases) {
    const std::string out = latin1ToUtf8(c.latin1);
    EXPECT_EQ(out, c.utf8);
    EXPECT_TRUE(isValidUtf8(out));
  }
}

}  // namespace
}  // namespace odl
