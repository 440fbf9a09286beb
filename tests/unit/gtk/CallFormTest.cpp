/*
 * Checks the builder that turns statements calling one known function into a single call of a
 * prepared helper, which receives just the argument lists. The first test compares the generated
 * text. The second runs the call form and the plain statements in one JavaScriptCore context and
 * compares value, recorded calls and exception. SetUp must define the callee and the helper
 * functions before such a script runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Json.h"
#include "platform/WebView.h"
#include "platform/gtk/CallForm.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/JscValue.h"

namespace odl::gtk {
namespace {

const std::string kCallee = "ondrel.require('ondrel/exec').nativeCallback";

std::string answer(const std::string& arguments) {
  return kCallee + "(" + arguments + ")";
}

TEST(CallFormTest, WrapsTheArgumentListsOfStatementsThatCallTheCallee) {
  // One statement gives the singular helper with a flat argument array; two give the plural helper
  // with an array of arrays. The first parameter ends up in the helper's name, so 2 gives
  // __ondrelCalls2.
  EXPECT_EQ(callFormScript(0, kCallee, {answer("'Bench1',1,[\"x\"],0, 1")}),
            "__ondrelCall0(['Bench1',1,[\"x\"],0, 1])");
  EXPECT_EQ(callFormScript(2, kCallee, {answer("'a',1,1,0, 1"), answer("'b',9,\"e\",1, 1")}),
            "__ondrelCalls2([['a',1,1,0, 1],['b',9,\"e\",1, 1]])");
  // Anything else is left to the plain statements.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"window.other('a')"},
      {answer("'a',1,1,0, 1"), "alert(1)"},
      {kCallee + ".call(null)"},
      {kCallee + "('a'"},
  };
  // An empty string means refusal, and one foreign statement refuses the whole list, as with
  // alert(1) after a valid call.
  for (const auto& statements : refused) {
    EXPECT_EQ(callFormScript(0, kCallee, statements), "") << WebView::callsScript(statements);
  }
}

// The call form and the plain statements give the same value and make the same calls, with
// the module as `this`, in the same order, stopping at the same exception.
class CallFormEquivalenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    evaluate(
        "var window = this; var calls = [];"
        "var exec = {nativeCallback: function (id, status, message, keep, final) {"
        "  if (this !== exec) throw new Error('wrong this');"
        "  if (id === 'throws') throw new Error('stop');"
        "  calls.push([id, status, message, keep, final]);"
        "  return id === 'queued' ? '[[\"Console\"]]' : '';"
        "}};"
        "var ondrel = {require: function (name) { return name === 'ondrel/exec' ? exec : null; "
        "}};");
    // The 0 must match the one passed to callFormScript below, since it is part of the helper
    // names.
    evaluate(callFunctionsScript(0, kCallee));
  }

  // The value of `script` and the calls it made, as JSON.
  std::string run(const std::string& script) {
    evaluate("calls = [];");
    auto value =
        GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context_.get(), script.c_str(), -1));
    std::string outcome;
    // The context keeps its exception until it is cleared, so a leftover one would make the next
    // run look as if it had thrown.
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      outcome = std::string("threw ") + jsc_exception_get_message(exception);
      jsc_context_clear_exception(context_.get());
    } else {
      outcome = toJson(valueFromJsc(value.get())).value_or("?");
    }
    return outcome + " after " + toJson(evaluate("calls")).value_or("?");
  }

  Value evaluate(const std::string& script) {
    auto value =
        GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context_.get(), script.c_str(), -1));
    return valueFromJsc(value.get());
  }

  GObjectRef<JSCContext> context_ = GObjectRef<JSCContext>::adopt(jsc_context_new());
};

TEST_F(CallFormEquivalenceTest, GivesWhatThePlainStatementsGive) {
  // After 'throws' the statement with 'never' must not run, and 'throws' itself raises before it
  // is recorded, so only 'a' remains in calls. In a script literal __proto__ sets the prototype,
  // whereas JSON.parse would make an own key, so the last case tells these two ways of passing
  // arguments apart.
  const std::vector<std::vector<std::string>> cases = {
      {answer("'Bench7',1,{\"a\":[1,2.5,null,\"\\u2028\"]},1, 1")},
      {answer("'abc',0,(null),0, 1")},
      {answer("'queued',1,\"x\",0, 1")},
      {answer("'a',1,\"1\",0, 1"), answer("'queued',1,2,0, 1"), answer("'c',9,\"e\",1, 1")},
      {answer("'a',1,1,0, 1"), answer("'throws',1,2,0, 1"), answer("'never',1,3,0, 1")},
      {answer("'proto',1,{\"__proto__\":{\"polluted\":1}},0, 1")},
  };
  for (const auto& statements : cases) {
    const std::string callForm = callFormScript(0, kCallee, statements);
    // An empty script would mean that the statements were refused, and there would be nothing to
    // compare.
    ASSERT_FALSE(callForm.empty());
    EXPECT_EQ(run(callForm), run(WebView::callsScript(statements))) << callForm;
  }
}

}  // namespace
}  // namespace odl::gtk
