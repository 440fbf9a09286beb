// Numbers in JSON text: whole numbers stay integers while they fit 64 bits, everything else
// converts to the nearest double, numbers below the smallest double are zeros of their sign,
// and numbers above the largest are refused. Hostile forms (hundreds of digits, exponents
// of ten digits, long fractions of zeros before a negative exponent) convert like any other.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/Json.h"

namespace odl {
namespace {

Value parsedNumber(const std::string& text) {
  const auto value = parseJson("[" + text + "]");
  EXPECT_TRUE(value) << text << ": " << value.errorMessage();
  return value ? value->asArray().at(0) : Value();
}

TEST(JsonNumberTest, NumbersConvertToTheNearestDoubleOrStayWhole) {
  const std::string pi = "3.14159265358979323846264338327950288419716939937510";
  const struct {
    std::string text;
    Value expected;
  } cases[] = {
      {"0.1", Value(0.1)},
      {pi, Value(3.141592653589793)},
      {"1.7976931348623157e308", Value(std::numeric_limits<double>::max())},
      {"2.2250738585072014e-308", Value(std::numeric_limits<double>::min())},
      {"4.9406564584124654e-324", Value(std::numeric_limits<double>::denorm_min())},
      {"9007199254740993.0", Value(9007199254740992.0)},
      {"-0", Value(0LL)},
      {"9223372036854775807", Value(9223372036854775807LL)},
      {"9223372036854775808", Value(9223372036854775808ULL)},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1" + std::string(300, '0'), Value(1e300)},
      {"0." + std::string(1000, '0') + "1e1001", Value(1.0)},
      {"0e-99999", Value(0.0)},
      // Below the smallest double: a zero, however the digits and exponent are written.
      {"0." + std::string(380, '0') + "5589", Value(0.0)},
      {"0." + std::string(19, '0') + "1234567890123456789012e-320", Value(0.0)},
      {"1e-2147483649", Value(0.0)},
      {"-1e-400", Value(-0.0)},
  };
  for (const auto& c : cases) {
    const Value value = parsedNumber(c.text);
    EXPECT_EQ(value, c.expected) << c.text;
    EXPECT_EQ(value.kind(), c.expected.kind()) << c.text;
  }
  EXPECT_TRUE(std::signbit(parsedNumber("-1e-400").asDouble()));
}

TEST(JsonNumberTest, NumbersAboveTheLargestDoubleAreRefused) {
  for (const std::string& text : {std::string("1e400"), std::string("{\"a\":-1e999999999}"),
                                  std::string("[1.7976931348623159e308]"), std::string("[0.1e310]"),
                                  "[1" + std::string(400, '0') + "]"}) {
    const auto parsed = parseJson(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().domain, kJsonErrorDomain);
    EXPECT_NE(parsed.error().message.find("Number too big"), std::string::npos)
        << parsed.error().message;
  }
  // Digits in strings are text, whatever they look like.
  const std::string zeros = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(*parseJson(R"(["1e-2147483649", ")" + zeros + R"("])"),
            Value(Array{Value("1e-2147483649"), Value(zeros)}));
}

TEST(JsonNumberTest, ANumberOfMoreThanAHundredMillionCharactersIsRefused) {
  std::string text = "[0." + std::string(100'000'000, '0') + "1e99999999]";
  EXPECT_EQ(parseJson(text).errorMessage(), "Number too long (at offset 1)");
  text = "[\"" + std::string(100'000'000, '0') + "\", 0.5]";
  EXPECT_EQ(parseJson(text)->asArray().at(1), Value(0.5));
}

}  // namespace
}  // namespace odl
