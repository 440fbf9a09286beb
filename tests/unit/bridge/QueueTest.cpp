// The command queue: executing commands, batches in arrival order, the time budget and
// the background parse of long batch texts.

#include <gtest/gtest.h>

#include "BridgeFixture.h"
#include "base/Json.h"

namespace odl::test {
namespace {

using Lines = std::vector<std::string>;

// Builds a command without going through batch text. The callback id defaults to "cb", the id
// under which the refusal test looks for its answers; passing std::nullopt gives a command without
// one.
ODLInvokedUrlCommand command(const std::string& service, const std::string& action,
                             Array arguments = {}, std::optional<std::string> id = "cb") {
  return ODLInvokedUrlCommand(std::move(arguments), std::move(id), service, action);
}

// A batch text of slow commands, each taking `millis` of virtual time and named by `tag`.
std::string slowBatch(const std::vector<std::string>& tags, double millis) {
  // Each command has the shape of the hand-written batches below: a null callback id, service,
  // action, then the argument array. With no callback id, these commands show their effect through
  // echo->calls.
  Array batch;
  for (const auto& tag : tags) {
    batch.push_back(Value(
        Array{Value(), Value("Echo"), Value("slow"), Value(Array{Value(millis), Value(tag)})}));
  }
  return *toJson(Value(batch));
}

class QueueTest : public BridgeTest {};

TEST_F(QueueTest, ExecuteCallsTheActionFoundByServiceNameInAnyLetterCase) {
  // The service is reached as "echo" here and as "Echo" elsewhere in these tests, which is what
  // shows that its lookup ignores letter case.
  EXPECT_TRUE(queue->execute(command("echo", "record", Array{Value(1)})));
  ASSERT_EQ(echo->recorded.size(), 1u);
  EXPECT_EQ(echo->recorded[0].methodName(), "record");
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(QueueTest, ExecuteRefusesWithTheFailureLines) {
  EXPECT_FALSE(queue->execute(command("Missing", "echo")));
  EXPECT_FALSE(queue->execute(command("Echo", "nope")));
  EXPECT_FALSE(queue->execute(command("", "echo")));
  EXPECT_FALSE(queue->execute(command("Echo", "")));
  EXPECT_FALSE(queue->execute(command("Echo", "fail")));
  // Each refused call logs one line, in call order. An empty service and an empty action share the
  // same text, so that line appears twice.
  EXPECT_EQ(logs.lines(),
            (Lines{"ERROR: Plugin 'Missing' not found, or is not a ODLPlugin. Check your plugin "
                   "mapping in config.xml.",
                   "ERROR: Method 'nope:' not defined in Plugin 'Echo'",
                   "ERROR: Classname and/or methodName not found for command.",
                   "ERROR: Classname and/or methodName not found for command.",
                   "ERROR: Method 'fail:' of Plugin 'Echo' failed with an exception: boom"}));
  // The page's promise never waits for an answer that cannot come: a missing service, a
  // missing action and a failed action are each answered with an error.
  loop().runUntilIdle();
  // The answers may be spread over several evaluated scripts, so these are joined and searched as
  // one text.
  std::string evaluated;
  for (const auto& script : scripts()) evaluated += script;
  // The log names the method as 'nope:' with a colon, while the message sent to the page leaves
  // the colon out.
  for (const char* message :
       {R"("Plugin 'Missing' not found")", R"("Method 'nope' not defined in Plugin 'Echo'")",
        R"("The action failed: boom")"}) {
    EXPECT_NE(evaluated.find(statement("cb", ODLCommandStatus_ERROR, message, 0)),
              std::string::npos)
        << message;
  }
}

TEST_F(QueueTest, SlowActionGetsTheThreadWarning) {
  EXPECT_TRUE(queue->execute(command("Echo", "slow", Array{Value(10), Value("a")})));
  EXPECT_TRUE(logs.lines().empty());  // 10 ms is the limit, not past it
  // A slow action is still a successful one: execute returns true and only the warning is added.
  // The time is virtual, so 12.5 ms is exact and prints with six decimals on any machine.
  EXPECT_TRUE(queue->execute(command("Echo", "slow", Array{Value(12.5), Value("b")})));
  EXPECT_EQ(logs.lines(), Lines{"THREAD WARNING: ['Echo'] took '12.500000' ms. Plugin should use "
                                "a background thread."});
}

TEST_F(QueueTest, ExecuteCommandArrayRefusesMalformedArrays) {
  EXPECT_TRUE(queue->executeCommandArray(*parseJson(R"(["cb", "Echo", "record", [1]])")));
  // Four elements are the least a command may have: callback id, service, action and arguments.
  // The arguments may be an empty array, as in other batches here, but they may not be left out.
  EXPECT_FALSE(queue->executeCommandArray(*parseJson(R"(["cb", "Echo", "record"])")));
  EXPECT_FALSE(queue->executeCommandArray(Value("Echo.record")));
  // Still 1 from the first call, so neither refused command reached the plugin.
  EXPECT_EQ(echo->recorded.size(), 1u);
  EXPECT_EQ(logs.lines(),
            (Lines{"ERROR: Command refused: the command array has fewer than four elements.",
                   "ERROR: Command refused: the command is not an array."}));
}

TEST_F(QueueTest, BatchesRunInOrderAndFailedCommandsAreLoggedWithTheirText) {
  queue->enqueueCommandBatch(R"([[null,"Echo","slow",[0,"1"]],[null,"Nope","x",[]]])");
  queue->enqueueCommandBatch(R"([[null,"Echo","slow",[0,"2"]]])");
  // Slots count batches, not commands: three commands in two batches take two slots.
  EXPECT_EQ(queue->pendingSlotCount(), 2u);
  queue->executePending();
  EXPECT_EQ(echo->calls, (Lines{"1", "2"}));
  EXPECT_EQ(queue->pendingSlotCount(), 0u);
  EXPECT_FALSE(queue->currentlyExecuting());
  // The failing command logs twice: first the reason, then its own JSON text. It stops neither its
  // batch nor the next one, since "2" still ran.
  EXPECT_EQ(logs.lines(), (Lines{"ERROR: Plugin 'Nope' not found, or is not a ODLPlugin. Check "
                                 "your plugin mapping in config.xml.",
                                 "-[ODLCommandQueue executePending] [Line 142] FAILED pluginJSON = "
                                 R"([null,"Nope","x",[]])"}));
}

TEST_F(QueueTest, MalformedCommandInABatchIsRefusedAndTheRestRuns) {
  // The short command is still an array, so the batch is accepted and only that command fails when
  // its turn comes. An element that is no array at all makes the whole batch drop, as
  // BadBatchTextsAddNoSlotAndLogWhy shows.
  queue->enqueueCommandBatch(R"([[null,"Echo"],[null,"Echo","slow",[0,"ok"]]])");
  queue->executePending();
  EXPECT_EQ(echo->calls, Lines{"ok"});
  EXPECT_EQ(
      logs.lines(),
      (Lines{"ERROR: Command refused: the command array has fewer than four elements.",
             R"(-[ODLCommandQueue executePending] [Line 142] FAILED pluginJSON = [null,"Echo"])"}));
}

TEST_F(QueueTest, FailedCommandTextIsCutAt1024Units) {
  // "é" is two bytes but one unit: the first "é" is unit 1024 and stays whole, the second
  // falls past the cut. (A long service name, since long arguments are redacted.)
  const std::string prefix = R"([null,")";
  // The prefix is 7 units long, so 1024 - 7 - 1 = 1016 letters bring the text to 1023 units and
  // the first "é" becomes unit 1024. The count starts at the command's own bracket; the batch's
  // outer bracket is not part of the logged text.
  std::string filler(1024 - prefix.size() - 1, 'a');
  filler += "\xC3\xA9\xC3\xA9";
  queue->enqueueCommandBatch("[" + prefix + filler + "\",\"x\",[]]]");
  queue->executePending();
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "-[ODLCommandQueue executePending] [Line 142] FAILED pluginJSON = " + prefix +
                          std::string(1024 - prefix.size() - 1, 'a') + "\xC3\xA9[...]");
}

TEST_F(QueueTest, HugeNamesAreCutInTheirLogLines) {
  const std::string huge(5'000'000, 's');
  EXPECT_FALSE(queue->execute(command(huge, "echo")));
  EXPECT_FALSE(queue->execute(command("Echo", huge)));
  // The cut mark stands inside the quotes, and for an action it comes before the colon that the
  // log adds to method names.
  EXPECT_EQ(
      logs.lines(),
      (Lines{"ERROR: Plugin '" + std::string(1024, 's') +
                 "[...]' not found, or is not a ODLPlugin. Check your plugin mapping in "
                 "config.xml.",
             "ERROR: Method '" + std::string(1024, 's') + "[...]:' not defined in Plugin 'Echo'"}));
}

TEST_F(QueueTest, NestedExecutePendingReturnsAtOnce) {
  queue->enqueueCommandBatch(R"([[null,"Echo","reenter",[]],[null,"Echo","slow",[0,"after"]]])");
  queue->executePending();
  EXPECT_TRUE(echo->executingInside);
  EXPECT_EQ(echo->calls, (Lines{"reenter", "after"}));
  EXPECT_EQ(queue->pendingSlotCount(), 0u);
  // The outer run went on to the second command itself, so neither it nor the nested call left a
  // continuation on the loop.
  EXPECT_EQ(loop().pendingTaskCount(), 0u);
}

TEST_F(QueueTest, YieldsAfterTheBudgetAndContinuesOnTheNextTurnInOrder) {
  queue->enqueueCommandBatch(slowBatch({"a", "b", "c", "d"}, 3));
  queue->enqueueCommandBatch(slowBatch({"e"}, 3));
  queue->executePending();
  // 3, 6, 9 ms: the third command ends past 8 ms and the run yields.
  EXPECT_EQ(echo->calls, (Lines{"a", "b", "c"}));
  // A run that has yielded counts as ended. If it still counted as executing, the scheduled run
  // would be taken for a nested one and return at once, leaving "d" and "e" waiting.
  EXPECT_FALSE(queue->currentlyExecuting());
  EXPECT_EQ(loop().pendingTaskCount(), 1u);
  loop().runOneTurn();
  // The new turn starts a fresh budget: "d" ends at 3 ms and "e" at 6 ms, both within 8 ms, so one
  // turn finishes the rest.
  EXPECT_EQ(echo->calls, (Lines{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(loop().pendingTaskCount(), 0u);
}

TEST_F(QueueTest, DoesNotYieldAfterTheLastCommand) {
  queue->enqueueCommandBatch(slowBatch({"a", "b"}, 2));
  queue->enqueueCommandBatch(slowBatch({"c"}, 9));
  queue->executePending();
  EXPECT_EQ(echo->calls, (Lines{"a", "b", "c"}));
  // The commands end at 2, 4 and 13 ms. The last is past the budget, but with nothing left to run
  // no further turn is scheduled.
  EXPECT_EQ(loop().pendingTaskCount(), 0u);
}

TEST_F(QueueTest, BatchStillBeingParsedStopsExecutionUntilItsParseCompletes) {
  loop().setManualBackground(true);
  // The spaces go in right after the opening bracket, where JSON ignores them. The batch keeps its
  // meaning, but its length now passes the limit for parsing in the background.
  const std::string longText = slowBatch({"2"}, 0).insert(1, std::string(4096, ' '));
  queue->enqueueCommandBatch(slowBatch({"1"}, 0));
  queue->enqueueCommandBatch(longText);
  queue->enqueueCommandBatch(slowBatch({"3"}, 0));
  EXPECT_EQ(loop().pendingBackgroundCount(), 1u);
  queue->executePending();
  EXPECT_EQ(echo->calls, Lines{"1"});
  // Batch "3" is short and already parsed, yet it has to wait behind "2"; running it now would
  // break the arrival order.
  EXPECT_EQ(queue->pendingSlotCount(), 2u);

  loop().runBackgroundTasks();
  EXPECT_EQ(echo->calls, Lines{"1"});  // the parser asks the main thread for a new run
  loop().runOneTurn();
  EXPECT_EQ(echo->calls, (Lines{"1", "2", "3"}));
  EXPECT_EQ(queue->pendingSlotCount(), 0u);
}

TEST_F(QueueTest, BackgroundThresholdCountsUtf16Units) {
  loop().setManualBackground(true);
  // "é" is two bytes but one unit: 4095 units stay on the main thread, 4096 do not.
  const auto textOfUnits = [](std::size_t units) {
    // Head and tail are plain ASCII, 25 and 4 characters, so there bytes and units agree. Each "é"
    // the loop adds is one unit but two bytes.
    const std::string head = R"([[null,"Echo","slow",[0,")";
    const std::string tail = R"("]]])";
    std::string text = head;
    for (std::size_t i = head.size() + tail.size(); i < units; ++i) text += "\xC3\xA9";
    return text + tail;
  };
  // 4066 times "é" plus the 29 ASCII characters make 4095 units but 8161 bytes. A limit counted in
  // bytes would send this text to the background as well.
  queue->enqueueCommandBatch(textOfUnits(4095));
  EXPECT_EQ(loop().pendingBackgroundCount(), 0u);
  queue->enqueueCommandBatch(textOfUnits(4096));
  EXPECT_EQ(loop().pendingBackgroundCount(), 1u);
  loop().runBackgroundTasks();
  loop().runUntilIdle();
  EXPECT_EQ(echo->calls.size(), 2u);
}

TEST_F(QueueTest, BadBatchTextsAddNoSlotAndLogWhy) {
  // An empty text and an empty array hold no commands; neither is an error, so nothing is logged.
  queue->enqueueCommandBatch("");
  queue->enqueueCommandBatch("[]");
  EXPECT_TRUE(logs.lines().empty());
  queue->enqueueCommandBatch("{nope");
  queue->enqueueCommandBatch(R"({"a":1})");
  // One element that is not an array drops the whole batch, including the valid command before it,
  // so "x" never runs.
  queue->enqueueCommandBatch(R"([[null,"Echo","slow",[0,"x"]], 5])");
  EXPECT_EQ(queue->pendingSlotCount(), 0u);
  const std::string dropped =
      "ERROR: Command batch dropped: it is not a JSON array of command arrays.";
  // Four lines for three bad texts: the first does not parse and logs the parser's error before
  // the dropped line, while the other two are valid JSON of the wrong shape.
  EXPECT_EQ(logs.lines(),
            (Lines{"NSString JSONObject error: Missing a name for object member. (at offset 1), "
                   "Malformed Data: {nope",
                   dropped, dropped, dropped}));
  EXPECT_TRUE(echo->calls.empty());
}

TEST_F(QueueTest, BadLongBatchLeavesNoStuckSlot) {
  loop().setManualBackground(true);
  queue->enqueueCommandBatch(std::string(5000, ' ') + "[");        // does not parse
  queue->enqueueCommandBatch("[" + std::string(5000, ' ') + "]");  // parses to no commands
  queue->enqueueCommandBatch(slowBatch({"after"}, 0));
  queue->executePending();
  // "after" is ready but stands behind two texts whose parse has not run yet.
  EXPECT_TRUE(echo->calls.empty());
  loop().runBackgroundTasks();
  loop().runUntilIdle();
  EXPECT_EQ(echo->calls, Lines{"after"});
  EXPECT_EQ(queue->pendingSlotCount(), 0u);
  // Only the text that failed to parse is reported. The long empty array is as silent as a short
  // one, and both slots are gone, or "after" could not have run.
  EXPECT_EQ(logs.count("ERROR: Command batch dropped: it is not a JSON array of command arrays."),
            1u);
}

TEST_F(QueueTest, FetchCommandsFromJsRunsWhatThePageReturns) {
  // Only the exact fetch script gets a batch back, passed as JSON text; other scripts evaluate to
  // null.
  engine->simWebView().setEvaluationResponder([](const std::string& script) {
    return script == "ondrel.require('ondrel/exec').nativeFetchMessages()"
               ? Value(R"([[null,"Echo","slow",[0,"fetched"]]])")
               : Value();
  });
  queue->fetchCommandsFromJs();
  // The fetch script is evaluated during the call itself, before the loop runs; the command it
  // returns is checked only after the loop is idle.
  EXPECT_EQ(scripts(), Lines{"ondrel.require('ondrel/exec').nativeFetchMessages()"});
  loop().runUntilIdle();
  EXPECT_EQ(echo->calls, Lines{"fetched"});
}

TEST_F(QueueTest, DisposedQueueNoLongerReachesPlugins) {
  queue->dispose();
  EXPECT_FALSE(queue->execute(command("Echo", "record")));
  // Returning false is not enough: the plugin must not have been called before the refusal.
  EXPECT_TRUE(echo->recorded.empty());
}

}  // namespace
}  // namespace odl::test
