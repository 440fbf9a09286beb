/*
 * Checks how values travel through text: JSON is parsed into Value trees and written back, and
 * bytes go through Base64, which the JSON writer also uses for binary values. The tests pin exact
 * output as well as refusals, among them bad Base64, too deep nesting and a number JSON cannot
 * express. Each test builds its own data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/Base64.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Value.h"

namespace odl {
namespace {

TEST(Value, BooleansStayDistinctFromNumbers) {
  const auto parsed = parseJson(R"([true, 1, 1.5, "x", null, {"a": [2]}])");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->at(0)->kind(), Value::Kind::Bool);
  EXPECT_EQ(parsed->at(1)->kind(), Value::Kind::Int);
  EXPECT_EQ(*toJson(*parsed), R"([true,1,1.5,"x",null,{"a":[2]}])");
}

TEST(Base64, RoundTripsAllLengths) {
  Bytes data;
  // The byte is appended after the check, so pass n tests exactly n bytes, from 0 to 39, which
  // covers every padding case repeatedly.
  for (int n = 0; n < 40; ++n) {
    const auto text = base64Encode(data);
    const auto back = base64Decode(text);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, data);
    data.push_back(static_cast<std::uint8_t>(n * 37));
  }
  EXPECT_EQ(base64Encode(Bytes{0, 1, 2}), "AAEC");
}

// In turn: missing padding, a line break, a foreign character, too much padding, and padding
// before any data.
TEST(Base64, RefusesCharactersOutsideTheAlphabet) {
  for (const char* bad : {"AAE", "AA\nC", "A*EC", "AAEC====", "=AEC"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST(Json, RefusesContainersNestedDeeperThan512Levels) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parseJson(nested(512)));
  // Offsets count from 0, so 512 is the position of the 513th bracket, the first one over the
  // limit.
  EXPECT_EQ(parseJson(nested(513)).errorMessage(),
            "Containers nested deeper than 512 levels. (at offset 512)");
  // Far deeper texts fail the same way instead of exhausting the stack.
  EXPECT_FALSE(parseJson(nested(1000000)));
  // The limit also holds when the deep part is an inner element and shallower content follows it.
  EXPECT_FALSE(parseJson("[" + nested(600) + R"(, {"a": )" + nested(10) + "}]"));
}

TEST(Json, LongStringsAreWrittenLikeShortOnesInEveryPosition) {
  // Long strings take a bulk path; separators, keys, escapes and pretty layout must not
  // change with the length.
  const std::string plain(300, 'a');
  const std::string escaped = std::string(300, 'b') + "\"\\\n\x01";
  const Value value(Array{Value(plain), Value(1),
                          Value(Dictionary{{"k", Value(escaped)}, {"m", Value(plain)}}),
                          Value(Bytes(300, 0xFF))});
  // 300 bytes encode to 400 characters, so the binary value is a long string too.
  const std::string base64Of300 = base64Encode(Bytes(300, 0xFF));
  EXPECT_EQ(*toJson(value), "[\"" + plain + "\",1,{\"k\":\"" + std::string(300, 'b') +
                                "\\\"\\\\\\n\\u0001\",\"m\":\"" + plain +
                                "\"},{\"ODLType\":\"ArrayBuffer\",\"data\":\"" + base64Of300 +
                                "\"}]");
  EXPECT_EQ(*toJson(Value(Dictionary{{"k", Value(plain)}}), true),
            "{\n  \"k\": \"" + plain + "\"\n}");
  std::string out = "prefix:";
  EXPECT_TRUE(appendJson(out, Value(plain)));
  EXPECT_EQ(out, "prefix:\"" + plain + "\"");
  // NaN has no JSON form. It comes after a long string, so the failure arises when there is
  // already text to take back.
  EXPECT_FALSE(appendJson(out, Value(Array{Value(plain), Value(std::nan(""))})));
  EXPECT_EQ(out, "prefix:\"" + plain + "\"") << "a failed write leaves the text as it was";
}

}  // namespace
}  // namespace odl
