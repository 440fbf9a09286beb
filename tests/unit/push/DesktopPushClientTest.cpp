// The desktop push client: payloads handed over by `ondrel push`, the foreground decision
// through the push plugin, desktop notifications and their clicks, settings kept in user
// defaults, the permission prompt, and the account operations it cannot do.

#include <gtest/gtest.h>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/accounts/DesktopPushClient.h"
#include "platform/sim/SimDialogs.h"
#include "plugins/push/OneSignalPush.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Takes the place of the desktop's notification display and keeps what it was asked to show, in
// order, so tests can also prove that nothing was shown.
class RecordingPresenter : public PushNotificationPresenter {
 public:
  struct Shown {
    std::string id, title, body;
  };
  void show(const std::string& id, const std::string& title, const std::string& body) override {
    shown.push_back({id, title, body});
  }
  std::vector<Shown> shown;
};

TEST(PushPayload, OnlyWellFormedPayloadsAreAccepted) {
  const auto accepted = parsePushPayload(
      R"({"notificationId":"n1","title":"Hi","body":"there","additionalData":{"k":1}})");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->find("title")->asString(), "Hi");
  const auto generated = parsePushPayload(R"({"body":"only a body"})");
  ASSERT_TRUE(generated);
  // rfind with position 0 can only match at the start, so this is a prefix test: a payload without
  // an id is given one that begins with "ondrel-".
  EXPECT_EQ(generated->find("notificationId")->asString().rfind("ondrel-", 0), 0u);

  struct Case {
    std::string text;
    std::string reason;
  };
  // The reasons are matched as substrings. In the last case the body alone has
  // kMaxPushPayloadBytes characters, and the JSON around it adds 11 more, which puts the whole
  // payload over the limit.
  const std::vector<Case> rejected{
      {"not json", "the payload is not JSON"},
      {"[1]", "the payload is not a JSON object"},
      {R"({"title":"t","sound":"x"})", "unknown key \"sound\""},
      {R"({"title":5})", "\"title\" must be text"},
      {R"({"title":"t","additionalData":"x"})", "\"additionalData\" must be an object"},
      {R"({"notificationId":"n"})", "the payload needs a \"title\" or a \"body\""},
      {R"({"body":")" + std::string(kMaxPushPayloadBytes, 'x') + "\"}", "larger than"},
  };
  for (const auto& c : rejected) {
    std::string error;
    EXPECT_FALSE(parsePushPayload(c.text, &error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Runs the real plugin on top of the real desktop client; only the dialogs and the display are
// replaced. Every test starts with the plugin already initialised.
class DesktopPushTest : public PluginTest<OneSignalPush> {
 protected:
  // The members' initialisers run before this body, so the presenter exists and logs are captured
  // from the first step. The client is provided before the plugin is created and initialised, so
  // init already finds it.
  DesktopPushTest() : PluginTest("OneSignalPush") {
    OneSignalPush::resetProcessState();
    dialogs = SimDialogs::install(sim());
    client = std::make_shared<DesktopPushClient>(presenter);
    sim().provide<PushClient>(client);
    createPlugin();
    run("init", {"app-id"}, "Init");
  }
  // The plugin keeps state for the whole process, so it is cleared again for whichever test runs
  // next.
  ~DesktopPushTest() override { OneSignalPush::resetProcessState(); }

  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  std::shared_ptr<SimDialogs> dialogs;
  std::shared_ptr<DesktopPushClient> client;
  LogCapture logs;
};

TEST_F(DesktopPushTest, InTheForegroundThePageDecides) {
  run("setNotificationWillShowInForegroundHandler", {}, "Fg");
  client->receive(R"({"notificationId":"n1","title":"Hello","body":"World"})");
  client->receive(R"({"notificationId":"n2","title":"Quiet"})");
  loop().runUntilIdle();
  const auto announced = recorder->takeAnswers();
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0].callbackId, "Fg");
  EXPECT_EQ(*announced[0].result->message()->get("title"), Value("Hello"));
  // Announcing a notification to the page does not show it; it is held until completeNotification
  // decides.
  EXPECT_TRUE(presenter->shown.empty());

  run("completeNotification", {"n1", true});
  // The ids pair each decision with its notification: n1 is shown and n2 is dropped with a log
  // line.
  run("completeNotification", {"n2", false});
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_EQ(presenter->shown[0].id, "n1");
  EXPECT_EQ(presenter->shown[0].body, "World");
  EXPECT_TRUE(logs.contains("push: notification \"n2\" not shown (the page suppressed it)"));
}

TEST_F(DesktopPushTest, InTheBackgroundItIsShownAndAClickOpensIt) {
  sim().simApplication().setApplicationState(ApplicationState::Background);
  // The handler is registered although the application is in the background, to show that the page
  // is not asked in that state: n1 goes straight to the presenter.
  run("setNotificationWillShowInForegroundHandler", {}, "Fg");
  client->receive(R"({"notificationId":"n1","title":"Hello","additionalData":{"order":7}})");
  client->receive("{broken");
  // Still one: the broken payload was logged and dropped without disturbing the notification
  // before it.
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_TRUE(
      logs.containsSubstring("push: the notification was dropped: the payload is not JSON"));

  client->notificationClicked("n1");  // before the page has an opened handler: kept
  loop().runUntilIdle();
  EXPECT_TRUE(recorder->takeAnswers().empty());
  // Registering the handler delivers the kept click at once, as an answer on the new callback.
  const auto opened = run("setNotificationOpenedHandler", {}, "Opened");
  ASSERT_EQ(opened.size(), 1u);
  const Value& message = *opened[0].result->message();
  EXPECT_EQ(*message.get("notification")->get("additionalData"), Value(Dictionary{{"order", 7}}));
  EXPECT_EQ(*message.get("action")->get("type"), Value(0));

  client->notificationClicked("n1");  // once only
  // An id that was never received is ignored, as is a second click on n1.
  client->notificationClicked("unknown");
  loop().runUntilIdle();
  EXPECT_TRUE(recorder->takeAnswers().empty());
}

TEST_F(DesktopPushTest, PermissionAndSettingsSurviveARestart) {
  // Answers the prompt as soon as it is presented. The index 0 picks the first button, which
  // refuses.
  dialogs->setResponder([](const AlertRequest& request) -> std::optional<AlertResult> {
    EXPECT_EQ(request.kind, "permission");
    return AlertResult{0, std::nullopt};  // Don't Allow
  });
  EXPECT_EQ(runOne("promptForPushNotificationsWithUserResponse", {false}).message(), Value(false));
  run("sendTags", {Dictionary{{"level", "3"}, {"team", "blue"}}});
  // Removes one tag and must leave the other, so the later getTags proves that sending and
  // deleting were both stored.
  run("deleteTags", {"team"});
  run("disablePush", {true});

  // Stands for a restart: the new client shares only the presenter with the old one, so tags,
  // permission and the disabled flag have to come from storage.
  auto restarted = std::make_shared<DesktopPushClient>(presenter);
  sim().provide<PushClient>(restarted);
  EXPECT_EQ(runOne("getTags").message(), Value(Dictionary{{"level", "3"}}));
  const auto state = runOne("getDeviceState").message();
  EXPECT_EQ(*state->get("hasNotificationPermission"), Value(false));
  EXPECT_EQ(*state->get("isPushDisabled"), Value(true));
  // Reading the device state must not prompt; the one alert is from the first request.
  EXPECT_EQ(dialogs->presented().size(), 1u);
  restarted->receive(R"({"title":"not shown"})");
  // Both the refused permission and the disabled flag stand against showing it.
  EXPECT_TRUE(presenter->shown.empty());
  // Asked once: the decision stands.
  EXPECT_EQ(runOne("promptForPushNotificationsWithUserResponse", {false}).message(), Value(false));
  EXPECT_EQ(dialogs->presented().size(), 1u);
}

TEST_F(DesktopPushTest, AccountOperationsFailWithAReason) {
  // Valid arguments are passed, so the error can only come from the client and not from the
  // plugin's argument checks.
  for (const char* action : {"setEmail", "setSMSNumber", "setExternalUserId"}) {
    const auto answer = runOne(action, {"value"});
    EXPECT_EQ(answer.status(), ODLCommandStatus_ERROR) << action;
    EXPECT_NE(answer.message()->get("error")->asString().find("is not available on the desktop"),
              std::string::npos);
  }
  const auto post = runOne("postNotification", {Dictionary{{"contents", "x"}}});
  EXPECT_EQ(post.status(), ODLCommandStatus_ERROR);
  EXPECT_NE(post.message()->get("error")->asString().find("postNotification is not available"),
            std::string::npos);
}

}  // namespace
}  // namespace odl::test
