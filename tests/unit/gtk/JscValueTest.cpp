/*
 * Runs small scripts in a JavaScriptCore context and compares what valueFromJsc makes of the
 * results with expected Values, first for scalars and then for nested arrays and objects. The rule
 * for numbers is also tested directly through numberValue, without a context.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/JscValue.h"

namespace odl::gtk {
namespace {

class JscValueTest : public ::testing::Test {
 protected:
  // jsc_context_evaluate returns a new reference, which adopt takes over; -1 says that the script
  // ends at its NUL.
  Value evaluate(const char* script) {
    auto value = GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context_.get(), script, -1));
    return valueFromJsc(value.get());
  }
  GObjectRef<JSCContext> context_ = GObjectRef<JSCContext>::adopt(jsc_context_new());
};

TEST_F(JscValueTest, ScalarsKeepTheirKinds) {
  struct Case {
    const char* script;
    Value expected;
  };
  const Case cases[] = {
      {"null", Value()},
      {"undefined", Value()},
      {"true", Value(true)},
      {"42", Value(42)},
      {"-7", Value(-7)},
      {"2.5", Value(2.5)},
      {"9007199254740992", Value(9007199254740992LL)},
      {"1e300", Value(1e300)},
      {"'Zoë \\u2028'", Value("Zoë \u2028")},
      {"(function () {})", Value()},
  };
  for (const auto& c : cases) {
    const Value got = evaluate(c.script);
    EXPECT_EQ(got, c.expected) << c.script;
    // Checked apart from equality, so the test does not lean on whether 42 and 42.0 compare equal.
    EXPECT_EQ(got.kind(), c.expected.kind()) << c.script;
  }
  // NaN is unequal to itself, so it cannot be a row in the table above.
  EXPECT_TRUE(evaluate("NaN").isNumber());
  EXPECT_TRUE(std::isnan(evaluate("NaN").asDouble()));
}

TEST_F(JscValueTest, ArraysAndObjectsConvertMemberByMember) {
  const Value got = evaluate(
      "['File123', 'File', 'getFile', [{path: '/a', size: 3, ratio: 0.5, ok: false, none: null}]]");
  const Value expected =
      Array{"File123", "File", "getFile",
            Array{Dictionary{
                {"path", "/a"}, {"size", 3}, {"ratio", 0.5}, {"ok", false}, {"none", nullptr}}}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.at(3)->at(0)->get("size")->kind(), Value::Kind::Int);
  EXPECT_EQ(evaluate("({})"), Value(Dictionary{}));
}

TEST(NumberValueTest, IntegralNumbersBecomeIntegersOnlyWhenExact) {
  EXPECT_EQ(numberValue(3.0).kind(), Value::Kind::Int);
  EXPECT_EQ(numberValue(-0.0).kind(), Value::Kind::Int);
  EXPECT_EQ(numberValue(3.25).kind(), Value::Kind::Double);
  // 1e17 has no fraction but lies beyond 2^53 (about 9.0e15), where a double can no longer tell
  // neighbouring integers apart, so it stays a Double.
  EXPECT_EQ(numberValue(1e17).kind(), Value::Kind::Double);
  EXPECT_EQ(numberValue(INFINITY).kind(), Value::Kind::Double);
}

}  // namespace
}  // namespace odl::gtk
