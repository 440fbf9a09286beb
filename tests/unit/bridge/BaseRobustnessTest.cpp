// Hostile input at the bottom layer: long values in log lines, ill-formed UTF-8, values nested
// far deeper than any parser allows, and dictionaries with very many keys.

#include <gtest/gtest.h>

#include <string>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "base/Value.h"
#include "bridge/ODLCommandLog.h"

namespace odl {
namespace {

TEST(Log, LongValuesAreCut) {
  EXPECT_EQ(cutForLog(std::string(1024, 'a')), std::string(1024, 'a'));
  EXPECT_EQ(cutForLog(std::string(1025, 'a')), std::string(1024, 'a') + "[...]");
  // Counted in UTF-16 units, never splitting a character.
  std::string euros;
  for (int i = 0; i < 1025; ++i) euros += "\xe2\x82\xac";
  EXPECT_EQ(cutForLog(euros), euros.substr(0, 3 * 1024) + "[...]");
}

TEST(Utf8, RepairReplacesEachIllFormedSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xef\xbf\xbd";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xff", r},
      {"a\xe2\x82", "a" + r},               // truncated sequence: one replacement
      {"\xed\xa0\x80", r + r + r},          // encoded surrogate
      {"\xc0\xaf", r + r},                  // overlong
      {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toValidUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.out) << c.in;
  }
}

// ASCII is scanned a word at a time: an ill-formed byte or a well-formed sequence is found
// wherever it falls relative to those words, including in the last few bytes.
TEST(Utf8, IllFormedBytesAreFoundAtEveryPositionInLongAscii) {
  for (std::size_t at = 0; at < 40; ++at) {
    std::string text(40, 'a');
    text[at] = '\xff';
    EXPECT_EQ(validUtf8PrefixLength(text), at);
    text.replace(at, 1, "\xc3\xa9");  // é
    EXPECT_EQ(validUtf8PrefixLength(text), text.size());
  }
}

TEST(Value, NestingFarBeyondParserLimitsCostsNoCallStack) {
  Value deep;
  for (int i = 0; i < 300'000; ++i) {
    Array wrapper;
    wrapper.push_back(std::move(deep));
    if (i % 2 == 0) {
      deep = Value(std::move(wrapper));
    } else {
      Dictionary d;
      d.set("k", Value(std::move(wrapper)));
      deep = Value(std::move(d));
    }
  }
  EXPECT_TRUE(deep.isDictionary());
  Value copy = deep;  // copied, compared and destroyed without recursion too
  EXPECT_TRUE(copy == deep);
  copy.mutableDictionary().set("k", 1);
  EXPECT_FALSE(copy == deep);
  copy = Value();
  // Refused, not written level by level.
  EXPECT_EQ(toJson(deep, false).errorMessage(),
            "Containers nested deeper than 512 levels in JSON write");
  deep = Value();  // the old value is destroyed here; a recursive destructor overflows
  EXPECT_TRUE(deep.isNull());
}

TEST(Dictionary, ManyKeysKeepOrderAndLookUpAfterReplaceAndErase) {
  Dictionary d;
  constexpr int kKeys = 100'000;
  for (int i = 0; i < kKeys; ++i) d.set("k" + std::to_string(i), i);
  d.set("k5", "replaced");  // in place
  ASSERT_TRUE(d.erase("k3"));
  EXPECT_FALSE(d.erase("k3"));
  EXPECT_EQ(d.size(), static_cast<std::size_t>(kKeys - 1));
  EXPECT_EQ(d.find("k3"), nullptr);
  ASSERT_NE(d.find("k5"), nullptr);
  EXPECT_EQ(d.find("k5")->asString(), "replaced");
  ASSERT_NE(d.find("k99999"), nullptr);
  EXPECT_EQ(d.find("k99999")->asInt(), 99999);
  auto it = d.begin();
  EXPECT_EQ((it++)->first, "k0");
  EXPECT_EQ((it++)->first, "k1");
  EXPECT_EQ((it++)->first, "k2");
  EXPECT_EQ((it++)->first, "k4");
  EXPECT_EQ((it++)->first, "k5");

  // Shrinking below the indexed size and copying keep lookups right.
  Dictionary small;
  for (int i = 0; i < 20; ++i) small.set("s" + std::to_string(i), i);
  for (int i = 0; i < 15; ++i) small.erase("s" + std::to_string(i));
  const Dictionary copy = small;
  EXPECT_EQ(copy.find("s17")->asInt(), 17);
  EXPECT_EQ(copy.find("s1"), nullptr);
  EXPECT_EQ(copy, small);
}

TEST(CommandLog, ArgumentsLongerThanAFewCharactersAreRedacted) {
  Dictionary options;
  options.set("password", "correct horse battery staple");
  options.set("n", 3);
  const Value command(Array{"CallbackLong1", "SecureStorage", "unlockWithPassphrase", "hunter22",
                            "ok", Value(std::move(options)), Value(Array{"nested secret"})});
  EXPECT_EQ(failedCommandLogText(command),
            R"(["CallbackLong1","SecureStorage","unlockWithPassphrase","[redacted]","ok",)"
            R"({"password":"[redacted]","n":3},["[redacted]"]])");
}

}  // namespace
}  // namespace odl
