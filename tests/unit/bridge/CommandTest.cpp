// Commands, plugin results and the JSON conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/Json.h"
#include "base/Log.h"
#include "bridge/ODLInvokedUrlCommand.h"
#include "bridge/ODLPluginResult.h"

namespace odl {
namespace {

// A parse failure is recorded without stopping the test, which goes on with a null value.
Value parsed(const char* json) {
  auto value = parseJson(json);
  EXPECT_TRUE(value) << json;
  return value.value_or(Value());
}

// Takes a Value and not a string, so that a test can also build an envelope whose data has the
// wrong type, such as a number.
Value envelope(Value data) {
  return Value(Dictionary{{"ODLType", Value("ArrayBuffer")}, {"data", std::move(data)}});
}

TEST(Command, FromJsonTakesTheFourElementsAndNullCallbackBecomesAbsent) {
  const auto command = ODLInvokedUrlCommand::commandFromJson(
      parsed(R"([null, "File", "getFile", ["a", 1, {"k": true}]])"));
  ASSERT_TRUE(command);
  EXPECT_FALSE(command->callbackId());
  EXPECT_EQ(command->className(), "File");
  EXPECT_EQ(command->methodName(), "getFile");
  // The list is wrapped in a Value so that one comparison covers the count, order, kinds and
  // nested content of the arguments.
  EXPECT_EQ(Value(command->arguments()), parsed(R"(["a", 1, {"k": true}])"));

  const auto withId =
      ODLInvokedUrlCommand::commandFromJson(parsed(R"(["File123", "File", "getFile", []])"));
  ASSERT_TRUE(withId);
  EXPECT_EQ(withId->callbackId(), "File123");
}

TEST(Command, DecodesTopLevelByteEnvelopesOnly) {
  // An envelope one level down, inside an array argument. It has to come through untouched, since
  // only the arguments themselves are looked at.
  const Value nested = Value(Array{envelope("AAEC")});
  const Value noData = Value(Dictionary{{"ODLType", Value("ArrayBuffer")}});
  const Value multipart =
      Value(Dictionary{{"ODLType", Value("MultiPart")}, {"data", Value("AAEC")}});
  // "AAEC" is base64 for the bytes 0, 1, 2. Of these six arguments only the first and the last are
  // decoded; the one without data and the one of another type stay plain dictionaries.
  const Array arguments{envelope("AAEC"), Value(5), noData, multipart, nested, envelope("")};
  const auto command = ODLInvokedUrlCommand::commandFromJson(
      Value(Array{Value(), Value("S"), Value("a"), Value(arguments)}));
  ASSERT_TRUE(command);
  const Array& decoded = command->arguments();
  EXPECT_EQ(decoded[0], Value(Bytes{0, 1, 2}));
  EXPECT_EQ(decoded[1], Value(5));
  EXPECT_EQ(decoded[2], noData);
  EXPECT_EQ(decoded[3], multipart);
  EXPECT_EQ(decoded[4], nested);
  // Empty data is valid base64 for zero bytes, so it becomes an empty byte value and is not
  // treated like the envelope that lacks data.
  EXPECT_EQ(decoded[5], Value(Bytes{}));
}

TEST(Command, MalformedCommandArraysGiveNothingWithAReason) {
  struct Case {
    Value array;
    const char* reason;
  };
  // Each array breaks one rule, going from the outer shape in to single arguments. The envelope
  // reasons carry the argument's index: the number 3 as data sits at index 1, after a plain 1. The
  // last case has a line break among its four data characters, which the decoder does not skip.
  const Case cases[] = {
      {Value("File"), "the command is not an array"},
      {parsed(R"([null, "File", "getFile"])"), "the command array has fewer than four elements"},
      {parsed(R"([7, "File", "getFile", []])"), "the callback id is neither a string nor null"},
      {parsed(R"([null, 1, "getFile", []])"), "the service or action name is not a string"},
      {parsed(R"([null, "File", null, []])"), "the service or action name is not a string"},
      {parsed(R"([null, "File", "getFile", {"a": 1}])"), "the argument list is not an array"},
      {Value(Array{Value(), Value("S"), Value("a"), Value(Array{Value(1), envelope(Value(3))})}),
       "argument 1 is an ArrayBuffer envelope whose data is not base64"},
      {Value(Array{Value(), Value("S"), Value("a"), Value(Array{envelope("AA\nC")})}),
       "argument 0 is an ArrayBuffer envelope whose data is not base64"},
  };
  for (const auto& c : cases) {
    const auto command = ODLInvokedUrlCommand::commandFromJson(c.array);
    ASSERT_FALSE(command) << c.reason;
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(command.error(), (Error{kCommandErrorDomain, 0, c.reason}));
  }
}

// A constructor cannot return an error as commandFromJson does, so one bad envelope does not cost
// the whole command: it stays as it came, a log line names it, and the arguments after it are
// still decoded.
TEST(Command, ConstructorKeepsAnUndecodableEnvelopeAndSaysSo) {
  LogCapture logs;
  const Array arguments{envelope("***"), envelope("AAEC")};
  const ODLInvokedUrlCommand command(arguments, "cb", "Svc", "act");
  EXPECT_EQ(command.arguments()[0], envelope("***"));
  EXPECT_EQ(command.arguments()[1], Value(Bytes{0, 1, 2}));
  EXPECT_EQ(logs.lines(), std::vector<std::string>{
                              "ERROR: Argument 0 of command 'Svc.act' is an ArrayBuffer envelope "
                              "whose data is not base64; it is left undecoded."});
}

TEST(Command, ArgumentAtIndexFallsBackToTheDefault) {
  const ODLInvokedUrlCommand command(Array{Value("text"), Value(), Value(2.5), Value(true)}, "cb",
                                     "S", "a");
  const Value fallback("dflt");
  struct Case {
    std::size_t index;
    std::optional<Value::Kind> kind;
    Value expected;
  };
  const Case cases[] = {
      {0, std::nullopt, Value("text")},
      {4, std::nullopt, fallback},         // index equal to the count
      {1, std::nullopt, fallback},         // JSON null
      {0, Value::Kind::Double, fallback},  // string where a number is wanted
      {2, Value::Kind::Int, Value(2.5)},   // every number kind is a number
      {3, Value::Kind::Int, fallback},     // a boolean is not a number
      {3, Value::Kind::Bool, Value(true)},
      {1, Value::Kind::String, fallback},  // null, then the default's kind fits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command.argumentAtIndex(c.index, fallback, c.kind), c.expected) << c.index;
  }
  // With no default given, a missing argument reads as a null value, not as an error.
  EXPECT_EQ(command.argumentAtIndex(9), Value());
  EXPECT_EQ(command.stringArgument(0), "text");
  // The typed getters return an absent value on a mismatch: "text" is not converted to a number.
  EXPECT_FALSE(command.numberArgument(0));
  EXPECT_EQ(command.numberArgument(2), 2.5);
  EXPECT_EQ(command.boolArgument(3), true);
}

TEST(PluginResult, ArgumentsAsJSONIsTheCompactTextOfTheMessage) {
  struct Case {
    ODLPluginResult result;
    const char* json;
  };
  // The first parameter of each factory is the status, which never shows up in the JSON text. For
  // the error object, 9 is the status and 5 the code inside the message. UINT64_MAX does not fit a
  // signed 64-bit integer, so it must stay unsigned up to the text. In the multipart case the byte
  // 7 sits inside an inner array and is still wrapped as an envelope, with the data "Bw==".
  const Case cases[] = {
      {ODLPluginResult(), "null"},
      {ODLPluginResult::resultWithStatus(1), "null"},
      {ODLPluginResult::resultWithStatusMessageAsString(1, std::nullopt), "null"},
      {ODLPluginResult::resultWithStatusMessageAsBool(1, true), "true"},
      {ODLPluginResult::resultWithStatusMessageAsInt(1, 1), "1"},
      {ODLPluginResult::resultWithStatusMessageAsNSUInteger(1, UINT64_MAX), "18446744073709551615"},
      {ODLPluginResult::resultWithStatusMessageAsDouble(1, 0.5), "0.5"},
      {ODLPluginResult::resultWithStatusMessageToErrorObject(9, 5), R"({"code":5})"},
      {ODLPluginResult::resultWithStatusMessageAsString(1, "say \"hi\""), R"("say \"hi\"")"},
      {ODLPluginResult::resultWithStatusMessageAsArrayBuffer(1, {}),
       R"({"ODLType":"ArrayBuffer","data":""})"},
      {ODLPluginResult::resultWithStatusMessageAsMultipart(
           1, Array{Value(Bytes{0, 1, 2}), Value("x"), Value(Array{Value(Bytes{7})})}),
       R"({"ODLType":"MultiPart","messages":[{"ODLType":"ArrayBuffer","data":"AAEC"},"x",)"
       R"([{"ODLType":"ArrayBuffer","data":"Bw=="}]]})"},
      {ODLPluginResult::resultWithStatusMessageAsDictionary(1, Dictionary{{"a", Value(Array{})}}),
       R"({"a":[]})"},
  };
  for (const auto& c : cases) {
    // Comparing optionals keeps a result without text apart from one whose text is the word null.
    EXPECT_EQ(c.result.argumentsAsJSON(), std::optional<std::string>(c.json)) << c.json;
    EXPECT_FALSE(c.result.keepCallback());
  }
}

// JSON has no form for infinity, so the caller gets no text and has to handle that. A lone number
// is reported with the same NSArray wording that an array gets.
TEST(PluginResult, NonFiniteMessageHasNoTextAndLogs) {
  LogCapture logs;
  const auto result =
      ODLPluginResult::resultWithStatusMessageAsDouble(1, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(result.argumentsAsJSON());
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{
                "NSArray JSONString error: Invalid number value (inf) in JSON write"});
}

TEST(PluginResult, StatusTableKeepCallbackAndVerboseFlag) {
  EXPECT_EQ(ODLPluginResult::statusMessage(0), "No result");
  EXPECT_EQ(ODLPluginResult::statusMessage(5), "Malformed url");
  EXPECT_EQ(ODLPluginResult::statusMessage(8), "JSON error");
  EXPECT_EQ(ODLPluginResult::statusMessage(9), "Error");
  // A status without an entry gives an empty text and does not fail.
  EXPECT_EQ(ODLPluginResult::statusMessage(10), "");
  auto result = ODLPluginResult::resultWithStatus(ODLCommandStatus_OK);
  EXPECT_FALSE(result.keepCallback());
  result.setKeepCallbackAsBool(true);
  EXPECT_TRUE(result.keepCallback());
  EXPECT_FALSE(ODLPluginResult::isVerbose());
  ODLPluginResult::setVerbose(true);
  EXPECT_TRUE(ODLPluginResult::isVerbose());
  // The flag is static and shared by the whole process, so it is put back for the tests that run
  // later.
  ODLPluginResult::setVerbose(false);
}

TEST(JsonConversions, ShapesAndFailureLines) {
  LogCapture logs;
  const auto dictionaryText = odl_JSONString(Dictionary{{"a", Value(1)}, {"b", Value("x")}});
  ASSERT_TRUE(dictionaryText);
  // A dictionary is written over several lines, so its content is checked by parsing it back, not
  // by comparing the layout. An array is written compactly and can be compared as text.
  EXPECT_NE(dictionaryText->find('\n'), std::string::npos);
  EXPECT_EQ(parseJson(*dictionaryText), parsed(R"({"a":1,"b":"x"})"));
  EXPECT_EQ(odl_JSONString(Array{Value(1), Value(Array{Value("x")})}), R"([1,["x"]])");

  // odl_JSONObject accepts only an array or object at the top level; odl_JSONFragment also takes a
  // bare number or string.
  EXPECT_FALSE(odl_JSONObject("42"));
  EXPECT_EQ(odl_JSONFragment("42"), Value(42));
  EXPECT_EQ(odl_JSONFragment("\"s\""), Value("s"));
  EXPECT_EQ(odl_JSONObject(R"({"k":[1]})"), parsed(R"({"k":[1]})"));
  EXPECT_FALSE(odl_JSONObject("[1,"));
  EXPECT_FALSE(odl_JSONFragment("nope"));
  EXPECT_FALSE(odl_JSONString(Array{Value(std::nan(""))}));
  EXPECT_FALSE(odl_JSONString(Dictionary{{"d", Value(-INFINITY)}}));

  // The lines follow the order of the failing calls above. A failed odl_JSONObject quotes the
  // malformed text, while a failed odl_JSONFragment gives only the reason and the offset.
  EXPECT_EQ(logs.lines(),
            (std::vector<std::string>{
                "NSString JSONObject error: JSON text did not start with array or object, "
                "Malformed Data: 42",
                "NSString JSONObject error: Invalid value. (at offset 3), Malformed Data: [1,",
                "NSString JSONObject error: Invalid value. (at offset 1)",
                "NSArray JSONString error: Invalid number value (nan) in JSON write",
                "NSDictionary JSONString error: Invalid number value (-inf) in JSON write",
            }));
}

}  // namespace
}  // namespace odl
