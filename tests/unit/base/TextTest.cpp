// Splitting text at a separator keeps every piece, empty ones included: callers rely on the
// count (a reversed client id's parts, a resource path's leading "/").

#include <gtest/gtest.h>

#include "base/Text.h"

namespace odl {
namespace {

TEST(TextTest, SplitKeepsEmptyPieces) {
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"com.example.app", {"com", "example", "app"}},
      {"a..b", {"a", "", "b"}},
      {".a.", {"", "a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitAt(c.text, '.'), c.pieces) << c.text;
}

TEST(TextTest, EscapesEveryMarkupCharacter) {
  EXPECT_EQ(escapeMarkup(R"(<a href="x">Tom & 'Jerry'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; &apos;Jerry&apos;&lt;/a&gt;");
  EXPECT_EQ(escapeMarkup("plain"), "plain");
}

}  // namespace
}  // namespace odl
