// Log lines: outside text (page console lines, service names, batch texts) can neither
// start a forged line nor grow a line without bound.

#include <gtest/gtest.h>

#include <string>

#include "base/Log.h"

namespace odl {
namespace {

TEST(Log, EveryLineStaysOneLine) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"page says\nopened URL: https://evil", "page says\\nopened URL: https://evil"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
      {"sep\xe2\x80\xa8par\xe2\x80\xa9nel\xc2\x85", "sep\\u2028par\\u2029nel\\u0085"},
      {"latin-1 \xe9t\xe9", "latin-1 \xef\xbf\xbdt\xef\xbf\xbd"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
  };
  LogCapture capture;
  for (const auto& c : cases) log(c.in);
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].out) << i;
}

TEST(Log, LongLinesAreCut) {
  LogCapture capture;
  log("service " + std::string(5'000'000, 'x'));
  std::string euros;
  for (int i = 0; i < 2000; ++i) euros += "\xe2\x82\xac";
  log(euros);
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "service " + std::string(4096 - 8, 'x') + "[...]");
  EXPECT_EQ(lines[1], euros.substr(0, 4095) + "[...]");  // never inside a character
}

}  // namespace
}  // namespace odl
