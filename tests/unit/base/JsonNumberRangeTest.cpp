// Numbers far outside the range of doubles are refused before the JSON reader converts them
// (its full-precision conversion overflows on them); every number a double can hold, and
// zeros written with any exponent, still parse.

#include <gtest/gtest.h>

#include "base/Json.h"

namespace odl {
namespace {

TEST(JsonNumberRangeTest, NumbersFarOutsideDoublesAreRefused) {
  const std::string manyZeros = "0." + std::string(380, '0') + "5589";
  for (const std::string& text : {manyZeros, std::string("[1e-2147483649]"),
                                  std::string("{\"a\":-1e999999999}"), std::string("1e400")}) {
    std::string error;
    EXPECT_FALSE(parseJson(text, &error)) << text;
    EXPECT_NE(error.find("Number out of range"), std::string::npos) << error;
  }
  EXPECT_EQ(*parseJson("[1e-300, 1.5e308, 0e-99999, 0.0000]"),
            Value(Array{Value(1e-300), Value(1.5e308), Value(0.0), Value(0.0)}));
  EXPECT_EQ(*parseJson(R"(["1e-2147483649", "0.)" + std::string(400, '0') + R"(1"])"),
            Value(Array{Value("1e-2147483649"), Value("0." + std::string(400, '0') + "1")}));
}

}  // namespace
}  // namespace odl
