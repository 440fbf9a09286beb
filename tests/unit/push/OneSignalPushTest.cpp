// The push plugin over the simulated push client: start-up, stored callbacks, foreground
// and opened notifications, observers, the answer shapes of every completion, in-app
// messages and argument handling.

#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "base/Log.h"
#include "platform/sim/SimPushClient.h"
#include "plugins/push/OneSignalPush.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Runs the plugin over a simulated push client that records calls and completes them only when a
// test says so. The plugin is created but not initialised, because several tests check what
// happens before init.
class PushTest : public PluginTest<OneSignalPush> {
 protected:
  // Process-wide plugin state is cleared first, and the simulated client is installed before the
  // plugin is created. The destructor clears the state again, so callbacks stored by one test do
  // not reach the next.
  PushTest() : PluginTest("OneSignalPush") {
    OneSignalPush::resetProcessState();
    library = installSimPushClient(sim());
    createPlugin();
  }
  ~PushTest() override { OneSignalPush::resetProcessState(); }

  // With no opened notification waiting, init gives no answer of its own. A test that expects a
  // delivery from init calls run directly instead.
  void init() { EXPECT_TRUE(run("init", {"app-id"}, "Init").empty()); }
  // Runs the loop dry first, so answers still queued are included, then takes them away. Each call
  // therefore sees only what arrived since the previous one.
  std::vector<AnswerRecorder::Answer> answers() {
    loop().runUntilIdle();
    return recorder->takeAnswers();
  }
  // The one answer given since the last look, which must keep its callback.
  AnswerRecorder::Answer only() {
    // ASSERT macros need a function returning void, so the count is checked with EXPECT and the
    // guard below keeps front() off an empty list.
    auto all = answers();
    EXPECT_EQ(all.size(), 1u);
    if (all.empty() || !all.front().result) return {};
    EXPECT_TRUE(all.front().result->keepCallback());
    return all.front();
  }

  // The client under the plugin. Tests drive it directly to complete calls or raise events, and
  // read back what the plugin asked of it.
  std::shared_ptr<SimPushClient> library;
};

TEST_F(PushTest, LaunchHookAndInitEachInitialiseTheLibrary) {
  AppDelegate delegate;
  delegate.didFinishLaunching(Dictionary{{"launch", true}});
  init();
  std::vector<std::string> operations;
  for (const auto& call : library->calls()) operations.push_back(call.operation);
  // Both paths run the same three steps. They differ in what they know: the launch hook has the
  // launch options but no app id yet, and init has the app id but no launch options, so the
  // missing one is passed as null.
  const std::vector<std::string> expected{"setWrapperType", "setAppId", "initWithLaunchOptions",
                                          "setWrapperType", "setAppId", "initWithLaunchOptions"};
  ASSERT_EQ(operations, expected);
  const auto calls = library->calls();
  EXPECT_EQ(calls[0].arguments, (Array{"ondrel"}));
  EXPECT_EQ(calls[1].arguments, (Array{Value()}));
  EXPECT_EQ(calls[2].arguments, (Array{Dictionary{{"launch", true}}}));
  EXPECT_EQ(calls[4].arguments, (Array{"app-id"}));
  EXPECT_EQ(calls[5].arguments, (Array{Value()}));
  delegate.viewController()->dispose();
}

TEST_F(PushTest, CompletionsAreAnsweredBeforeInitAndAfterIt) {
  // The command stays open until the simulated client completes it, so the answer comes from
  // succeed and not from run.
  run("setLanguage", {"de"}, "Lang1");
  library->succeed("setLanguage");
  EXPECT_EQ(only().callbackId, "Lang1");
  init();
  run("setLanguage", {"fr"}, "Lang2");
  library->succeed("setLanguage");
  const auto answer = only();
  EXPECT_EQ(answer.callbackId, "Lang2");
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK);
  EXPECT_FALSE(answer.result->message());
}

TEST_F(PushTest, ForegroundNotificationWaitsForTheDisplayDecision) {
  init();
  run("setNotificationWillShowInForegroundHandler", {}, "Fg");
  ASSERT_TRUE(library->showInForeground({"n1", R"({"notificationId":"n1","title":"Hi"})"}));
  ASSERT_TRUE(library->showInForeground({"n2", R"({"notificationId":"n2"})"}));
  // The text cannot be parsed, so the page never hears of it, yet the notification still counts as
  // pending: three are held but only two are announced.
  ASSERT_TRUE(library->showInForeground({"n3", "not json"}));  // cached, not announced
  auto announced = answers();
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0].callbackId, "Fg");
  EXPECT_EQ(announced[0].result->message(),
            Value(Dictionary{{"notificationId", "n1"}, {"title", "Hi"}}));
  EXPECT_EQ(plugin->pendingForegroundCount(), 3u);

  EXPECT_TRUE(run("completeNotification", {"n1", true}).empty());
  EXPECT_TRUE(run("completeNotification", {"n2", false}).empty());
  // One entry for each completed decision: the notification itself when it is to be shown, and an
  // empty one when it is suppressed. Both kinds release their entry, so the pending count falls
  // from 3 to 1, with n3 left.
  const auto displayed = library->displayed();
  ASSERT_EQ(displayed.size(), 2u);
  ASSERT_TRUE(displayed[0]);
  EXPECT_EQ(displayed[0]->notificationId, "n1");
  EXPECT_FALSE(displayed[1]);
  EXPECT_EQ(plugin->pendingForegroundCount(), 1u);

  // The decision on n2 has already been used up, and 42 is not a text id. Neither reaches the
  // display step again; each leaves one line in the client's log.
  run("completeNotification", {"n2", true});
  run("completeNotification", {42});
  EXPECT_EQ(library->displayed().size(), 2u);
  const auto logs = library->logLines();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].first, 2);
  EXPECT_NE(logs[0].second.find("\"n2\""), std::string::npos);
  EXPECT_NE(logs[0].second.find("no completion found"), std::string::npos);
}

TEST_F(PushTest, OpenedNotificationWaitsForInit) {
  // A handler alone is not enough: the notification opened next is held back until init has run.
  run("setNotificationOpenedHandler", {}, "Opened1");
  ASSERT_TRUE(library->open({R"({"action":{"type":0},"notification":{"id":"a"}})"}));
  EXPECT_TRUE(answers().empty());
  // Replaces the stored callback while the notification is waiting, so delivery must go to Opened2
  // and Opened1 gets nothing.
  run("setNotificationOpenedHandler", {}, "Opened2");
  const auto delivered = run("init", {"app-id"}, "Init");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].callbackId, "Opened2");
  EXPECT_TRUE(delivered[0].result->keepCallback());
  EXPECT_EQ(delivered[0].result->message()->get("notification")->get("id")->asString(), "a");

  // The client hands the event over, but a payload that is not JSON is dropped without an answer.
  // The next valid one still arrives, on the same kept callback.
  ASSERT_TRUE(library->open({"{broken"}));
  EXPECT_TRUE(answers().empty());
  ASSERT_TRUE(library->open({R"({"n":2})"}));
  EXPECT_EQ(only().result->message(), Value(Dictionary{{"n", 2}}));
}

TEST_F(PushTest, EveryCallIsAnsweredOnceOnItsOwnCallback) {
  // Before init: answers to the command itself are not lost.
  auto early = run("getDeviceState", {}, "State1");
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].callbackId, "State1");
  // Without an address the plugin answers with an error by itself; the client is never told to
  // complete anything here.
  early = run("setEmail", {}, "Email0");
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].callbackId, "Email0");
  EXPECT_EQ(early[0].result->status(), ODLCommandStatus_ERROR);

  // Two calls of one kind in a row: each gets its own answer, once.
  init();
  run("setEmail", {"a@example.org", "hash"}, "Email1");
  run("setEmail", {"b@example.org", "hash"}, "Email2");
  // Completions are taken oldest first: succeed settles Email1 and fail settles Email2. If the
  // plugin kept one callback per kind, both answers would go to Email2.
  library->succeed("setEmail");
  library->fail("setEmail", {{"code", 400}});
  const auto both = answers();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].callbackId, "Email1");
  EXPECT_EQ(both[0].result->status(), ODLCommandStatus_OK);
  EXPECT_EQ(both[1].callbackId, "Email2");
  EXPECT_EQ(both[1].result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(both[1].result->message(), Value(Dictionary{{"code", 400}}));
}

// Each completing action: what its success and its failure answer carry.
TEST_F(PushTest, AnswerShapesOfCompletions) {
  init();
  // Every success is completed with this same dictionary, so a case without a message shows that
  // the plugin drops it, not that the client had nothing to give.
  const Dictionary result{{"success", true}};
  const Dictionary details{{"error", "bad"}};
  // The operation is named apart from the action because two actions can share one: setEmail and
  // setUnauthenticatedEmail both end in the client's setEmail.
  struct Case {
    const char* action;
    Array arguments;
    const char* operation;
    std::optional<Value> successMessage;  // nothing: no message
  };
  const std::vector<Case> cases{
      {"setLanguage", {"de"}, "setLanguage", std::nullopt},
      {"setEmail", {"a@b.c", "h"}, "setEmail", std::nullopt},
      {"setUnauthenticatedEmail", {"a@b.c"}, "setEmail", std::nullopt},
      {"logoutEmail", {}, "logoutEmail", std::nullopt},
      {"setSMSNumber", {"+100", "h"}, "setSMSNumber", Value(result)},
      {"setUnauthenticatedSMSNumber", {"+100"}, "setSMSNumber", Value(result)},
      {"logoutSMSNumber", {}, "logoutSMSNumber", Value(result)},
      {"setExternalUserId", {"u1", "h"}, "setExternalUserId", Value(result)},
      {"removeExternalUserId", {}, "removeExternalUserId", Value(result)},
      {"getTags", {}, "getTags", Value(result)},
      {"postNotification", {Dictionary{{"contents", "x"}}}, "postNotification", Value(result)},
      {"enterLiveActivity", {"act", "token"}, "enterLiveActivity", Value(result)},
      {"exitLiveActivity", {"act"}, "exitLiveActivity", Value(result)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Different callback ids for the two rounds show that the failure is answered on its own
    // callback and not on the one left from the success.
    run(c.action, c.arguments, std::string(c.action) + "Ok");
    ASSERT_TRUE(library->succeed(c.operation, result));
    auto answer = only();
    EXPECT_EQ(answer.callbackId, std::string(c.action) + "Ok");
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK);
    EXPECT_EQ(answer.result->message(), c.successMessage);

    run(c.action, c.arguments, std::string(c.action) + "Fail");
    ASSERT_TRUE(library->fail(c.operation, details));
    answer = only();
    EXPECT_EQ(answer.callbackId, std::string(c.action) + "Fail");
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR);
    // A failed post builds its message differently; the next test covers it.
    if (std::string(c.action) != "postNotification") {
      EXPECT_EQ(answer.result->message(), Value(details));
    }
  }
  const auto logs = library->logLines();
  // All thirteen actions failed once, but only setting and removing the external user id write a
  // line to the client's log.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], (std::pair<int, std::string>{
                         6, R"(Set external user id Failure with error: {"error":"bad"})"}));
  EXPECT_EQ(logs[1].second, R"(Remove external user id Failure with error: {"error":"bad"})");
}

TEST_F(PushTest, PostNotificationFailureCarriesTheReturnedEntry) {
  init();
  run("postNotification", {Dictionary{}}, "Post");
  // Only the contents of "returned" reach the page, without the wrapper around them.
  library->fail("postNotification", {{"returned", Dictionary{{"errors", Array{"no players"}}}}});
  EXPECT_EQ(only().result->message(), Value(Dictionary{{"errors", Array{"no players"}}}));
  run("postNotification", {Dictionary{}}, "Post");
  // With no "returned" entry the details are not passed on; a fixed error text takes their place,
  // and the status of 0 is lost.
  library->fail("postNotification", {{"status", 0}});
  EXPECT_EQ(only().result->message(), Value(Dictionary{{"error", "HTTP no response error"}}));
}

TEST_F(PushTest, PermissionAnswersAndPlainQueries) {
  init();
  // Sets the client's state directly, so the queries below have known values to read.
  library->setDeviceState({{"userId", "player-1"}, {"isSubscribed", true}});
  library->setTrigger("level", 3);
  struct Case {
    const char* action;
    Array arguments;
    Value message;
  };
  // Most queries wrap their value in a dictionary, while the consent query answers with a bare
  // bool. A trigger that was never set still has a "value" entry, which is null, so the page can
  // always read the key.
  const std::vector<Case> cases{
      {"getDeviceState", {}, Dictionary{{"userId", "player-1"}, {"isSubscribed", true}}},
      {"userProvidedPrivacyConsent", {}, true},
      {"requiresUserPrivacyConsent", {}, Dictionary{{"value", false}}},
      {"isLocationShared", {}, Dictionary{{"value", false}}},
      {"getTriggerValueForKey", {"level"}, Dictionary{{"value", 3}}},
      {"getTriggerValueForKey", {"missing"}, Dictionary{{"value", Value()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const auto answer = run(c.action, c.arguments, "Q");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].callbackId, "Q");
    EXPECT_EQ(answer[0].result->message(), c.message);
    EXPECT_TRUE(answer[0].result->keepCallback());
  }
  // Consent counts as given while it is not required. Requiring it turns the same query to false,
  // as nobody has agreed yet.
  run("setRequiresUserPrivacyConsent", {true});
  EXPECT_EQ(runOne("userProvidedPrivacyConsent").message(), Value(false));

  run("promptForPushNotificationsWithUserResponse", {true}, "Prompt");
  EXPECT_EQ(library->callsOf("promptForPushNotifications")[0].arguments, (Array{true}));
  library->answer("promptForPushNotifications", true);
  EXPECT_EQ(only().result->message(), Value(true));
  run("registerForProvisionalAuthorization", {}, "Prov");
  library->answer("registerForProvisionalAuthorization", false);
  // The two permission requests answer in different shapes: the prompt with a bare bool, this one
  // with a dictionary that holds the text "false".
  EXPECT_EQ(only().result->message(), Value(Dictionary{{"accepted", "false"}}));
}

TEST_F(PushTest, SubscriptionChangesRenameTheSubscribedKey) {
  init();
  run("addEmailSubscriptionObserver", {}, "Email");
  run("addSMSSubscriptionObserver", {}, "Sms");
  // Email and SMS changes both arrive with the key "isSubscribed". The plugin renames it for each
  // channel, in "from" as well as "to", and passes other entries through, a null address included.
  library->changeEmailSubscription({{"isSubscribed", false}, {"emailAddress", Value()}},
                                   {{"isSubscribed", true}, {"emailAddress", "a@b.c"}});
  EXPECT_EQ(only().result->message(),
            Value(Dictionary{
                {"from", Dictionary{{"emailAddress", Value()}, {"isEmailSubscribed", false}}},
                {"to", Dictionary{{"emailAddress", "a@b.c"}, {"isEmailSubscribed", true}}}}));
  library->changeSMSSubscription({{"isSubscribed", true}}, {{"isSubscribed", false}});
  EXPECT_EQ(only().result->message(),
            Value(Dictionary{{"from", Dictionary{{"isSMSSubscribed", true}}},
                             {"to", Dictionary{{"isSMSSubscribed", false}}}}));
}

TEST_F(PushTest, ObserversRegisterOnceAndFollowTheNewestCallback) {
  init();
  run("addPermissionObserver", {}, "Perm1");
  // The second registration only replaces the callback. A second observer in the client would make
  // every change arrive twice, which both the count below and only() would catch.
  run("addPermissionObserver", {}, "Perm2");
  run("addSubscriptionObserver", {}, "Sub");
  EXPECT_EQ(library->observerCount("permission"), 1u);
  library->changePermission({{"to", Dictionary{{"status", 2}}}});
  auto answer = only();
  EXPECT_EQ(answer.callbackId, "Perm2");
  EXPECT_EQ(answer.result->message(), Value(Dictionary{{"to", Dictionary{{"status", 2}}}}));
  library->changeSubscription({{"to", Dictionary{{"userId", "p"}}}});
  EXPECT_EQ(only().callbackId, "Sub");
}

TEST_F(PushTest, InAppMessageClicksAndLifecycle) {
  init();
  run("setInAppMessageClickHandler", {}, "Click");
  // The click has no URL and its details have no tags, so both become null entries. Of the details
  // only outcomes and tags are carried over; "other" is dropped.
  library->clickInAppMessage(
      {"buy", std::nullopt, true, false, Dictionary{{"outcomes", Array{"o"}}, {"other", 1}}});
  EXPECT_EQ(only().result->message(), Value(Dictionary{{"clickName", "buy"},
                                                       {"clickUrl", Value()},
                                                       {"firstClick", true},
                                                       {"closesMessage", false},
                                                       {"outcomes", Array{"o"}},
                                                       {"tags", Value()}}));

  run("setInAppMessageLifecycleHandler", {}, "Life");
  run("setOnDidDisplayInAppMessageHandler", {}, "DidDisplay");
  // Only the handler for DidDisplay was set, so this stage has nowhere to go. The general
  // lifecycle handler does not receive it on its own callback either.
  library->inAppMessage(InAppMessageStage::WillDisplay, {{"messageId", "m"}});
  EXPECT_TRUE(answers().empty());
  library->inAppMessage(InAppMessageStage::DidDisplay, {{"messageId", "m"}});
  const auto answer = only();
  EXPECT_EQ(answer.callbackId, "DidDisplay");
  EXPECT_EQ(answer.result->message(), Value(Dictionary{{"messageId", "m"}}));
}

TEST_F(PushTest, OutcomesAnswerTheirOwnCommand) {
  init();
  run("sendOutcome", {"a"}, "O1");
  run("sendOutcomeWithValue", {"b", 2.5}, "O2");
  run("sendUniqueOutcome", {"c"}, "O3");
  EXPECT_EQ(library->callsOf("sendOutcomeWithValue")[0].arguments, (Array{"b", 2.5}));
  // Each kind of outcome is completed under its own operation name, and the answer must go back to
  // the callback of the command that started it.
  library->succeed("sendOutcome", {{"name", "a"}});
  library->succeed("sendOutcomeWithValue", {{"name", "b"}});
  library->succeed("sendUniqueOutcome", {{"name", "c"}});
  const auto all = answers();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].callbackId, "O1");
  EXPECT_EQ(all[1].callbackId, "O2");
  EXPECT_EQ(all[2].callbackId, "O3");
  EXPECT_EQ(all[2].result->message(), Value(Dictionary{{"name", "c"}}));
}

TEST_F(PushTest, ArgumentsReachTheLibrary) {
  init();
  // The hash is optional: when it is left out the client receives null in its place, so both calls
  // have two arguments.
  run("setExternalUserId", {"user"});
  run("setExternalUserId", {"user", "hash"});
  // Without its argument the command makes no call at all; no default is assumed for consent.
  run("setRequiresUserPrivacyConsent", {});
  run("setProvidesNotificationSettingsView", {false});
  // The names come as separate arguments and are gathered into one list. The 3 is not text and is
  // left out, while "a" and "b" still go through.
  run("deleteTags", {"a", 3, "b"});
  run("sendTags", {Dictionary{{"k", "v"}}});
  // Here the keys already come as one array, unlike the tag names above, so the client receives
  // them as they are.
  run("removeTriggersForKeys", {Array{"x", "y"}});
  run("setLogLevel", {6, 0});
  run("disablePush", {true});
  EXPECT_EQ(library->callsOf("setExternalUserId")[0].arguments, (Array{"user", Value()}));
  EXPECT_EQ(library->callsOf("setExternalUserId")[1].arguments, (Array{"user", "hash"}));
  EXPECT_TRUE(library->callsOf("setRequiresUserPrivacyConsent").empty());
  EXPECT_EQ(library->callsOf("setProvidesNotificationSettingsView")[0].arguments, (Array{false}));
  EXPECT_EQ(library->callsOf("deleteTags")[0].arguments, (Array{Array{"a", "b"}}));
  EXPECT_EQ(library->callsOf("sendTags")[0].arguments, (Array{Dictionary{{"k", "v"}}}));
  EXPECT_EQ(library->callsOf("removeTriggersForKeys")[0].arguments, (Array{Array{"x", "y"}}));
  EXPECT_EQ(library->callsOf("setLogLevel")[0].arguments, (Array{6, 0}));
  EXPECT_EQ(library->callsOf("disablePush")[0].arguments, (Array{true}));
  // Nothing was completed, so even setExternalUserId, which would answer its command later, has
  // not done so yet.
  EXPECT_TRUE(answers().empty());
}

TEST_F(PushTest, WrongArgumentsAnswerClearlyOrAreIgnored) {
  init();
  LogCapture logs;
  // These actions answer their caller, so a dictionary in the place of text comes back as an error
  // with a readable reason.
  for (const char* action : {"setEmail", "setSMSNumber", "setExternalUserId", "setLanguage"}) {
    SCOPED_TRACE(action);
    const auto answer = run(action, {Dictionary{}}, "Bad");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].result->status(), ODLCommandStatus_ERROR);
    EXPECT_TRUE(answer[0].result->message()->get("error")->isString());
  }
  // These actions have no answer to give, so a wrong argument is ignored, and for sendTags the log
  // says what was expected.
  for (const char* action : {"sendTags", "addTriggers", "disablePush", "setLogLevel",
                             "pauseInAppMessages", "setLocationShared"}) {
    EXPECT_TRUE(run(action, {"wrong"}).empty()) << action;
  }
  const auto calls = library->calls();
  // init makes three calls (wrapper type, app id, launch options). A higher number would mean that
  // a wrong argument had reached the client.
  EXPECT_EQ(calls.size(), 3u);  // the initialisation only
  EXPECT_TRUE(logs.containsSubstring("OneSignalPush sendTags: a dictionary of tags expected"));
}

TEST_F(PushTest, WithoutAPushClientAnswersSayItIsUnavailable) {
  // The client is taken away after the plugin was created, so the plugin must not depend on the
  // one it started with. init then has to get by without a client and still answer nothing.
  sim().provide<PushClient>(nullptr);
  init();
  for (const char* action : {"getDeviceState", "setLanguage", "getTags"}) {
    // The text "x" is a valid language, so setLanguage passes its argument check and the error is
    // really about the missing client.
    const auto answer = run(action, {"x"}, "U");
    ASSERT_EQ(answer.size(), 1u) << action;
    EXPECT_EQ(answer[0].result->status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(
        answer[0].result->message(),
        Value(Dictionary{{"error", "push notifications are not available on this platform"}}));
  }
}

}  // namespace
}  // namespace odl::test
