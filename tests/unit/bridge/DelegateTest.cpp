// The command delegate: delivery statements, callback identifiers, when evaluations run,
// plugin scripts, resources and background work.

#include <gtest/gtest.h>

#include <cmath>

#include "BridgeFixture.h"
#include "base/Json.h"

namespace odl::test {
namespace {

using Lines = std::vector<std::string>;

class DelegateTest : public BridgeTest {
 protected:
  // Runs one echo command for `callbackId` inside a batch run.
  void echoInBatch(const std::string& callbackId, const std::string& argumentJson) {
    // The argument is pasted in as raw JSON, so a string needs its own quotes. With "d2" and 2 the
    // batch reads [["d2","Echo","echo",[2]]].
    queue->enqueueCommandBatch(R"([[")" + callbackId + R"(","Echo","echo",[)" + argumentJson +
                               "]]]");
    queue->executePending();
  }
};

TEST_F(DelegateTest, AnswerInsideABatchRunIsEvaluatedAtOnce) {
  echoInBatch("abc.DEF_1-2", R"("x")");
  // No run loop turn is needed before this check, since the answer was evaluated inside
  // executePending. The statement is spelled out in full, so the check does not lean on the
  // statement() helper.
  EXPECT_EQ(scripts(),
            Lines{R"(ondrel.require('ondrel/exec').nativeCallback('abc.DEF_1-2',1,"x",0, 1))"});
}

TEST_F(DelegateTest, DeliveryStatements) {
  auto keep = ODLPluginResult::resultWithStatusMessageAsInt(1, 7);
  keep.setKeepCallbackAsBool(true);
  struct Case {
    std::optional<ODLPluginResult> result;
    std::string expected;
  };
  // A result with an empty message gives the JSON word null, while no result at all gives status 0
  // and the text (null). The keep flag becomes the number after the message: 1 for the result that
  // keeps its callback, 0 for the others.
  const Case cases[] = {
      {ODLPluginResult::resultWithStatus(1), statement("abc", 1, "null", 0)},
      {keep, statement("abc", 1, "7", 1)},
      {std::nullopt, statement("abc", 0, "(null)", 0)},
      {ODLPluginResult::resultWithStatusMessageToErrorObject(6, 1),
       statement("abc", 6, R"({"code":1})", 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ODLCommandDelegateImpl::deliveryStatement(c.result, "abc"), c.expected);
  }
  EXPECT_EQ(ODLCommandDelegateImpl::deliveryStatement(std::nullopt, "abc"),
            "ondrel.require('ondrel/exec').nativeCallback('abc',0,(null),0, 1)");
}

TEST_F(DelegateTest, PluginWithoutResultObjectDeliversNoResult) {
  // The page still gets a statement when the plugin has nothing to say, here with status 0.
  queue->enqueueCommandBatch(R"([["abc","Echo","noResult",[]]])");
  queue->executePending();
  EXPECT_EQ(scripts(), Lines{"ondrel.require('ondrel/exec').nativeCallback('abc',0,(null),0, 1)"});
}

TEST_F(DelegateTest, IllFormedTextIsRepairedSoTheAnswerStillArrives) {
  // A Latin-1 header value and a file name with a 0xFF byte, as plugins might answer them.
  Dictionary message;
  // 0xE9 and 0xFF do not form valid UTF-8 here, so each becomes the replacement character, the
  // bytes EF BF BD. Dictionary keys are repaired as well as values.
  message.set("server", "caf\xe9");
  message.set("name\xff", "ok");
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsDictionary(1, message),
                             "cb1");
  delegate->evalJs("show('\xff')");
  loop().runUntilIdle();
  // There are two evaluations because a plugin script is not joined with an answer, even when both
  // are due together.
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[0],
            statement("cb1", 1, "{\"server\":\"caf\xef\xbf\xbd\",\"name\xef\xbf\xbd\":\"ok\"}", 0));
  EXPECT_NE(scripts()[1].find("show('\xef\xbf\xbd')"), std::string::npos) << scripts()[1];
}

TEST_F(DelegateTest, CommandWithALoneSurrogateIsAnsweredWithAnError) {
  // What a page's unpaired surrogate becomes on its way out of the engine.
  const std::string text = std::string("a\xed\xa0\x80") + "b";
  const Value command(Array{"cb7", "Echo", "echo", Value(Array{text})});
  // Ill-formed text in a command is refused and not repaired as it is in an answer. The action
  // never runs and the call returns false, yet the page still gets an error under its own callback
  // id, so it is not left waiting.
  EXPECT_FALSE(queue->executeCommandArray(command));
  loop().runUntilIdle();
  EXPECT_TRUE(echo->calls.empty());
  EXPECT_EQ(scripts(), Lines{statement("cb7", 9, R"("Command text is not valid UTF-8")", 0)});
  EXPECT_TRUE(logs.contains("ERROR: Command refused: its text is not valid UTF-8."));
}

TEST_F(DelegateTest, ExceptionsAnswerTheCommandThatOwedTheAnswer) {
  // Thrown by the action itself, and by the background work it handed off.
  class Thrower : public ODLPlugin {
   public:
    Thrower() {
      registerAction("now", &Thrower::now);
      registerAction("later", &Thrower::later);
    }
    void now(const ODLInvokedUrlCommand&) { throw std::runtime_error("bad input"); }
    // The task carries no callback id, yet its failure is answered under "cb2". The delegate
    // therefore has to tie background work to the command that was running when the work was
    // handed over.
    void later(const ODLInvokedUrlCommand&) {
      commandDelegate()->runInBackground([] { throw std::length_error("too long"); });
    }
  };
  addPlugin<Thrower>("Thrower");
  queue->enqueueCommandBatch(R"([["cb1","Thrower","now",[]],["cb2","Thrower","later",[]]])");
  queue->executePending();
  // Both commands have run by now, but the answer to "cb2" comes from background work and needs
  // the loop to turn before it is evaluated.
  loop().runUntilIdle();
  EXPECT_EQ(scripts(), (Lines{statement("cb1", 9, R"("The action failed: bad input")", 0),
                              statement("cb2", 9, R"("The action failed: too long")", 0)}));
  EXPECT_TRUE(logs.contains(
      "ERROR: A background task of callback 'cb2' failed with an exception: too long"));
}

TEST_F(DelegateTest, SettingsAreTheHostsOwnSoWritesReachIt) {
  // A write through the delegate must show up in the host, which would fail if settings() returned
  // a copy.
  delegate->settings().set("written", Value(true));
  ASSERT_NE(host->settings().find("written"), nullptr);
  EXPECT_TRUE(host->settings().find("written")->asBool());
}

TEST_F(DelegateTest, UnserialisableMessageBecomesAJsonErrorAnswer) {
  auto result = ODLPluginResult::resultWithStatusMessageAsDouble(1, NAN);
  // The substitute answer changes the status from 1 to 8 but carries over the keep flag, so the
  // statement still ends with 1 and the page does not drop a callback meant to last.
  result.setKeepCallbackAsBool(true);
  delegate->sendPluginResult(result, "cb1");
  loop().runUntilIdle();
  EXPECT_EQ(
      scripts(),
      Lines{statement("cb1", 8, R"("JSON error: Invalid number value (nan) in JSON write")", 1)});
  EXPECT_EQ(logs.lines(),
            (Lines{"NSArray JSONString error: Invalid number value (nan) in JSON write",
                   "ERROR: The result for callback 'cb1' could not be serialised; sending a JSON "
                   "error instead."}));
}

TEST_F(DelegateTest, CallbackIdentifiers) {
  struct Case {
    std::optional<std::string> id;
    bool valid;
  };
  // An id may have up to 100 characters, taken from letters, digits, dot, underscore and dash: 100
  // times "a" passes and 101 times fails. Quotes must not get through, as the id is placed between
  // single quotes in the script. An empty id passes, but an absent one does not.
  const Case cases[] = {
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"Az09._-", true},
      {"", true},
      {"a b", false},
      {"a'b", false},
      {"a\"b", false},
      {"caf\xC3\xA9", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delegate->isValidCallbackId(c.id), c.valid) << c.id.value_or("(absent)");
    logs.clear();
    delegate->sendPluginResult(ODLPluginResult::resultWithStatus(1), c.id);
    loop().runUntilIdle();
    if (c.valid) {
      // Scripts pile up over the loop, so only the latest one belongs to this case.
      EXPECT_EQ(scripts().back(), statement(*c.id, 1, "null", 0));
      EXPECT_TRUE(logs.lines().empty());
    } else {
      EXPECT_EQ(logs.lines(), Lines{"Invalid callback id received by sendPluginResult"});
    }
  }
  // "INVALID" has only permitted letters, yet it stands for a command that wants no answer. The
  // result is dropped without an evaluation and, unlike a malformed id, without a log line.
  const auto evaluated = scripts().size();
  logs.clear();
  delegate->sendPluginResult(ODLPluginResult::resultWithStatus(1), "INVALID");
  loop().runUntilIdle();
  EXPECT_EQ(scripts().size(), evaluated);
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(DelegateTest, AnswerOutsideABatchRunWaitsForTheNextTurn) {
  // Calling execute directly runs the action at once, but no batch run surrounds it, so the answer
  // is scheduled and not evaluated on the spot.
  EXPECT_TRUE(queue->execute(ODLInvokedUrlCommand(Array{Value("y")}, "cb", "Echo", "echo")));
  EXPECT_TRUE(scripts().empty());
  loop().runOneTurn();
  EXPECT_EQ(scripts(), Lines{statement("cb", 1, R"("y")", 0)});
}

TEST_F(DelegateTest, BackgroundAnswerIsEvaluatedOnTheMainThreadOnALaterTurn) {
  // In manual mode the two hops can be watched one by one: the background task only hands its
  // answer over, and the next main loop turn evaluates it.
  loop().setManualBackground(true);
  queue->enqueueCommandBatch(R"([["bg1","Echo","inBackground",[]]])");
  queue->executePending();
  loop().runBackgroundTasks();
  EXPECT_TRUE(scripts().empty());
  loop().runOneTurn();
  EXPECT_EQ(scripts(), Lines{statement("bg1", 1, R"("late")", 0)});
  EXPECT_EQ(engine->evaluationsOffMainThread, 0);
}

TEST_F(DelegateTest, DelayedFlushPostsAnswersInsteadOfEvaluatingThem) {
  queue->enqueueCommandBatch(R"([["d1","Echo","echo",[1]]])");
  // The commands run during this call, as calls shows; only their answers are put off to a later
  // turn.
  delegate->flushCommandQueueWithDelayedJs();
  EXPECT_EQ(echo->calls, Lines{"echo"});
  EXPECT_TRUE(scripts().empty());
  loop().runOneTurn();
  EXPECT_EQ(scripts(), Lines{statement("d1", 1, "1", 0)});
  // Answers after the flush are immediate again.
  echoInBatch("d2", "2");
  EXPECT_EQ(scripts().back(), statement("d2", 1, "2", 0));
}

TEST_F(DelegateTest, PageMessageIsAnsweredWhenItReturnsWithoutARunLoopTurn) {
  // A message may be one flat command, as here, or an array of commands. The handler is called
  // with each command that could not be run.
  queue->executeMessage(*parseJson(R"(["m1","Echo","echo",["a"]])"), [](const Value&) {});
  EXPECT_EQ(scripts(), Lines{statement("m1", 1, R"("a")", 0)});
}

TEST_F(DelegateTest, CommandsOfOneMessageRunInOrderAndAreAnsweredInOneEvaluation) {
  // A batch message: the second command cannot run and is reported; each is answered, the
  // second with an error, in order.
  std::vector<std::string> failed;
  // The failing middle command neither stops the third one nor loses its place: its error stands
  // between the two answers. The handler receives the command as it was sent, id included.
  queue->executeMessage(
      *parseJson(R"([["b1","Echo","echo",[1]],["b2","Nope","echo",[]],["b3","Echo","echo",[3]]])"),
      [&](const Value& command) { failed.push_back(*toJson(command)); });
  EXPECT_EQ(echo->calls, (Lines{"echo", "echo"}));
  EXPECT_EQ(failed, Lines{R"(["b2","Nope","echo",[]])"});
  // Joined answers form a JavaScript array literal, so a single evaluation runs all three
  // statements from left to right.
  EXPECT_EQ(scripts(), Lines{"[" + statement("b1", 1, "1", 0) + "," +
                             statement("b2", 9, R"("Plugin 'Nope' not found")", 0) + "," +
                             statement("b3", 1, "3", 0) + "]"});
}

TEST_F(DelegateTest, AnswersDueOnOneTurnGoInOneEvaluationInOrder) {
  // "t1" could only join "t2" by jumping over the plugin script sent between them, which would
  // change the order, so it goes alone. "t2" and "t3" are neighbours and are joined.
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsInt(1, 1), "t1");
  delegate->evalJs("plugin()");
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsInt(1, 2), "t2");
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsInt(1, 3), "t3");
  // The text alone is as long as the limit, so with the statement around it "t4" is over it and is
  // not joined to "t3".
  const std::string large(ODLCommandDelegateImpl::kLargestJoinedStatement, 'x');
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsString(1, large), "t4");
  EXPECT_TRUE(scripts().empty());
  loop().runOneTurn();
  // Plugin scripts and large answers are evaluated on their own.
  ASSERT_EQ(scripts().size(), 4u);
  EXPECT_EQ(scripts()[0], statement("t1", 1, "1", 0));
  EXPECT_NE(scripts()[1].find("plugin()"), std::string::npos);
  EXPECT_EQ(scripts()[2],
            "[" + statement("t2", 1, "2", 0) + "," + statement("t3", 1, "3", 0) + "]");
  EXPECT_EQ(scripts()[3], statement("t4", 1, "\"" + large + "\"", 0));
}

TEST_F(DelegateTest, EachJoinedStatementsFetchedCommandsRun) {
  // A joined evaluation returns an array with one entry per statement, and every string in it may
  // hold fetched commands. The first entry is a batch that answers "j3"; the empty string and the
  // null lead to nothing. The lone statement for "j3" does not start with a bracket, so it gets
  // null and the exchange ends.
  engine->simWebView().setEvaluationResponder([](const std::string& script) {
    return script.front() == '['
               ? Value(Array{Value(R"([["j3","Echo","echo",[3]]])"), Value(""), Value()})
               : Value();
  });
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsInt(1, 1), "j1");
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsInt(1, 2), "j2");
  loop().runUntilIdle();
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[1], statement("j3", 1, "3", 0));
}

TEST_F(DelegateTest, StringReturnedByAnEvaluationRunsAsABatch) {
  // Only a string is taken as a batch. The reply 42 to the second statement is ignored, which ends
  // the chain after two evaluations.
  engine->simWebView().setEvaluationResponder([](const std::string& script) {
    return script.find("'first'") != std::string::npos ? Value(R"([["second","Echo","echo",[2]]])")
                                                       : Value(42);
  });
  delegate->sendPluginResult(ODLPluginResult::resultWithStatusMessageAsInt(1, 1), "first");
  loop().runUntilIdle();
  EXPECT_EQ(scripts(), (Lines{statement("first", 1, "1", 0), statement("second", 1, "2", 0)}));
}

TEST_F(DelegateTest, EvalJsWrapsThePluginScript) {
  // The script becomes the body of a function called inside a try block, so an exception it throws
  // ends up in the console and does not escape the evaluation.
  const std::string wrapped =
      "try{ondrel.require('ondrel/exec').nativeEvalAndFetch(function(){go()})}catch(e){"
      "console.log('exception nativeEvalAndFetch : '+e);};";
  delegate->evalJs("go()", false);
  EXPECT_EQ(scripts(), Lines{wrapped});
  delegate->evalJs("go()");
  EXPECT_EQ(scripts().size(), 1u);  // scheduled: on the next turn
  loop().runOneTurn();
  EXPECT_EQ(scripts(), (Lines{wrapped, wrapped}));
}

TEST_F(DelegateTest, PathForResourceLooksInTheWebContentFolder) {
  writeAppFile("www/a/b/c.js", "x");
  // This file really exists beside the web folder, so the refusal below cannot be explained by a
  // missing file.
  writeAppFile("secret.txt", "x");
  const std::string www = (app() / "www").string();
  struct Case {
    const char* path;
    std::optional<std::string> expected;
  };
  // A leading slash still means the web content folder, not the root of the file system. A folder
  // gives nothing, just like a missing file. The test does not create index.html, so the app
  // folder must already hold it.
  const Case cases[] = {
      {"index.html", www + "/index.html"}, {"a/b/c.js", www + "/a/b/c.js"},
      {"/a/b/c.js", www + "/a/b/c.js"},    {"a/c.js", std::nullopt},
      {"missing.html", std::nullopt},      {"a/b/", std::nullopt},
      {"../secret.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delegate->pathForResource(c.path), c.expected) << c.path;
  }
  // Only the path that leaves the folder is logged; paths that are merely not found stay silent.
  EXPECT_EQ(logs.lines(), Lines{"ERROR: pathForResource refused a path that leaves the web "
                                "content folder: ../secret.txt"});
}

TEST_F(DelegateTest, ForwardsToTheHostAndRunsBlocksInTheBackground) {
  host->settings().set("fullscreen", Value(true));
  EXPECT_EQ(delegate->settings(), (Dictionary{{"fullscreen", Value(true)}}));
  // Services are found whatever the case of the name, and the registered instance itself is
  // returned.
  EXPECT_EQ(delegate->getCommandInstance("ECHO"), echo);
  EXPECT_EQ(delegate->getCommandInstance("none"), nullptr);

  EXPECT_FALSE(delegate->urlTransformer());
  delegate->setUrlTransformer([](const std::string& url) { return url + "#t"; });
  EXPECT_EQ(delegate->urlTransformer()("a"), "a#t");

  loop().setManualBackground(true);
  bool ranOnMainThread = true;
  // The block captures a local by reference, which works because manual mode runs it below, while
  // the local is still alive.
  delegate->runInBackground([&] { ranOnMainThread = platform().runLoop().isMainThread(); });
  EXPECT_EQ(loop().pendingBackgroundCount(), 1u);
  loop().runBackgroundTasks();
  EXPECT_FALSE(ranOnMainThread);
}

TEST_F(DelegateTest, NothingIsEvaluatedOnceTheHostIsGone) {
  delegate->sendPluginResult(ODLPluginResult::resultWithStatus(1), "cb");
  // The web view belongs to the engine, which the fixture still owns, so this reference outlives
  // the host.
  auto& webView = engine->simWebView();
  // This ends the host's life only while the queue, the delegate and the plugins do not own it.
  // The answer scheduled above then finds no host and is dropped.
  host.reset();
  loop().runUntilIdle();
  EXPECT_TRUE(webView.evaluatedScripts().empty());
}

}  // namespace
}  // namespace odl::test
