// ASCII-only case changes: letters A-Z and a-z change, every other byte (UTF-8 included)
// stays as it is, whatever the process locale.

#include <gtest/gtest.h>

#include "base/AsciiCase.h"

namespace odl {
namespace {

TEST(AsciiCaseTest, OnlyAsciiLettersChangeCase) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"HTTPS", "https", "HTTPS"},
      {"@[`{", "@[`{", "@[`{"},  // the bytes around the letters
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},  // É and é are not ASCII
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asciiLowercase(c.text), c.lower) << c.text;
    EXPECT_EQ(asciiUppercase(c.text), c.upper) << c.text;
  }
  EXPECT_TRUE(equalsIgnoringAsciiCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("Content-Length", "Content-Lengt"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));
}

}  // namespace
}  // namespace odl
