// JSON text as JavaScript's JSON.stringify writes it for strings with lone UTF-16 surrogates:
// each lone one arrives as its ill-formed three-byte sequence (which the bridge refuses),
// while pairs and an escaped backslash followed by "u" read as they always did.

#include <gtest/gtest.h>

#include "base/Json.h"

namespace odl {
namespace {

TEST(JsonSurrogateTest, LoneSurrogatesBecomeTheirBytes) {
  const struct {
    const char* json;
    const char* string;
  } cases[] = {
      {R"(["x\ud800.txt"])", "x\xED\xA0\x80.txt"},
      {R"(["\udc00"])", "\xED\xB0\x80"},
      {R"(["a\ud800\ud800b"])",
       "a\xED\xA0\x80\xED\xA0\x80"
       "b"},
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},  // a pair: one emoji
      {R"(["\\ud800"])", "\\ud800"},                // escaped backslash
      {R"(["\ud800\u0041"])",
       "\xED\xA0\x80"
       "A"},  // high then no low
  };
  for (const auto& c : cases) {
    const auto value = parseJsonKeepingLoneSurrogates(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(value->asArray().at(0).asString(), c.string) << c.json;
  }
  EXPECT_FALSE(parseJsonKeepingLoneSurrogates(R"(["\ud800)"));
}

}  // namespace
}  // namespace odl
