// The desktop push client: payloads handed over by `ondrel push`, the foreground decision
// through the push plugin, desktop notifications and their clicks, settings kept in user
// defaults, the permission prompt, and the account operations, which reach a fake push
// service on loopback.

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "../http/LoopbackServer.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/accounts/DesktopPushClient.h"
#include "platform/sim/SimDialogs.h"
#include "plugins/push/OneSignalPush.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Drives the desktop push client, mostly through its plugin, against an HTTP server in the same
// process and a presenter that only remembers what it was asked to show. A test starts an action
// or hands over a payload, turns the loop until the answers are in, then compares answers, shown
// notifications, log lines and the requests the server recorded. httplib runs handlers on its own
// threads, so the server's records sit behind a mutex and tests wait for a result before reading
// it. A restart is played by making another client over the same platform, so what it still knows
// must have been stored. The payload parser is also tested alone.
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

// The push service's REST interface as far as the client uses it: device records (players)
// made, changed and read, e-mail logout, outcomes and notifications. Every request is
// recorded; `failWith` makes every answer that HTTP status.
class FakePushService {
 public:
  struct Request {
    std::string method, path, query;
    Dictionary body;
  };

  // Each handler records its request first and looks at `failWith` afterwards, so requests that
  // were refused still appear in takeRequests().
  FakePushService() {
    auto& http = server.server();
    http.Post("/api/v1/players", [this](const httplib::Request& req, httplib::Response& res) {
      const Dictionary body = record(req);
      if (failed(res)) return;
      // record() takes the same mutex and has released it by now. std::mutex is not recursive, so
      // holding this lock across the call to record() would deadlock.
      std::lock_guard lock(mutex_);
      // Ids follow the order of creation, whatever kind of record is made: a device record made
      // first is "p1", an e-mail record after it "p2". A set `nextId` leaves the counter where it
      // was.
      const std::string id = nextId.empty() ? "p" + std::to_string(++made_) : nextId;
      players_[id] = body;
      reply(res, 200, Dictionary{{"success", true}, {"id", id}});
    });
    http.Put(R"(/api/v1/players/([^/]+))",
             [this](const httplib::Request& req, httplib::Response& res) {
               const Dictionary body = record(req);
               if (failed(res)) return;
               std::lock_guard lock(mutex_);
               // operator[] creates an empty record for an id the map lacks, so a change to an
               // unknown id is answered with 200, not 404.
               update(players_[req.matches[1]], body);
               reply(res, 200, Dictionary{{"success", true}});
             });
    http.Get(R"(/api/v1/players/([^/]+))",
             [this](const httplib::Request& req, httplib::Response& res) {
               record(req);
               if (failed(res)) return;
               std::lock_guard lock(mutex_);
               reply(res, 200, players_[req.matches[1]]);
             });
    http.Post(R"(/api/v1/players/([^/]+)/email_logout)",
              [this](const httplib::Request& req, httplib::Response& res) {
                record(req);
                if (!failed(res)) reply(res, 200, Dictionary{{"success", true}});
              });
    http.Post("/api/v1/outcomes/measure",
              [this](const httplib::Request& req, httplib::Response& res) {
                record(req);
                if (!failed(res)) reply(res, 200, Dictionary{});
              });
    http.Post("/api/v1/notifications", [this](const httplib::Request& req, httplib::Response& res) {
      const Dictionary body = record(req);
      if (failed(res)) return;
      // This refusal does not depend on `failWith`: a body without "contents" gets 400 and an
      // error list, which a test can follow through to the plugin's answer.
      if (!body.contains("contents")) {
        return reply(res, 400,
                     Dictionary{{"errors", Array{"Notification content must not be null"}}});
      }
      reply(res, 200, Dictionary{{"id", "n-1"}, {"recipients", 1}});
    });
    server.start();
  }

  std::string baseURL() const { return server.url("/api/v1"); }
  std::vector<Request> takeRequests() {
    std::lock_guard lock(mutex_);
    // Empties the list as it hands it over, so a second call returns only what arrived since the
    // first.
    return std::exchange(requests_, {});
  }
  // Requests recorded so far (the loopback server counts a request before its handler has
  // recorded it).
  std::size_t recordedCount() {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // The tags of the record `id` as the service holds them now.
  Value tagsOf(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = players_.find(id);
    // An unknown record and a record without tags both give a null Value, which compares unequal
    // to any dictionary. That lets a test use the comparison as a waiting condition before the
    // record exists.
    const Value* tags = it == players_.end() ? nullptr : it->second.find("tags");
    return tags ? *tags : Value();
  }

  LoopbackServer server;
  // Atomic because the test changes it while handlers, which read it without the mutex, may be
  // running.
  std::atomic<int> failWith{0};
  std::string nextId;  // the id of the next record made, when set

 private:
  // Fields replace fields; tags merge, and an empty value deletes a tag.
  static void update(Dictionary& player, const Dictionary& body) {
    // With tags {level: 3, team: blue} held, a body whose tags name only "team" with an empty
    // value leaves {level: 3}: tags the body does not name stay untouched.
    for (const auto& [key, value] : body) {
      if (key != "tags") {
        player.set(key, value);
        continue;
      }
      // Makes sure the entry exists, so the pointer from find() on the next line can be followed
      // without a check.
      if (!player.contains("tags")) player.set("tags", Dictionary{});
      Dictionary& tags = player.find("tags")->mutableDictionary();
      for (const auto& [tag, tagValue] : value.asDictionary()) {
        if (tagValue == Value("")) {
          tags.erase(tag);
        } else {
          tags.set(tag, tagValue);
        }
      }
    }
  }
  Dictionary record(const httplib::Request& req) {
    const auto parsed = parseJson(req.body);
    // A body that is not a JSON object, such as the missing body of a GET, is recorded as an empty
    // dictionary and the request still counts.
    Dictionary body = parsed && parsed->isDictionary() ? parsed->asDictionary() : Dictionary{};
    std::string query;
    // Pairs are joined without a separator, which reads clearly only for a single parameter, as in
    // "app_id=app-id".
    for (const auto& [key, value] : req.params) query += key + "=" + value;
    std::lock_guard lock(mutex_);
    requests_.push_back({req.method, req.path, query, body});
    return body;
  }
  bool failed(httplib::Response& res) {
    if (failWith == 0) return false;
    reply(res, failWith, Dictionary{{"errors", Array{"down for maintenance"}}});
    return true;
  }
  static void reply(httplib::Response& res, int status, const Dictionary& body) {
    res.status = status;
    res.set_content(toJson(Value(body)).value_or("{}"), "application/json");
  }

  std::mutex mutex_;
  std::vector<Request> requests_;
  std::map<std::string, Dictionary> players_;
  int made_ = 0;
};

TEST(PushPayload, OnlyWellFormedPayloadsAreAccepted) {
  const auto accepted = parsePushPayload(
      R"({"notificationId":"n1","title":"Hi","body":"there","additionalData":{"k":1}})");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->find("title")->asString(), "Hi");
  const auto generated = parsePushPayload(R"({"body":"only a body"})");
  ASSERT_TRUE(generated);
  // rfind() with position 0 can match only at the start, so the result 0 means "begins with". A
  // payload without an id is given a generated one with this prefix.
  EXPECT_EQ(generated->find("notificationId")->asString().rfind("ondrel-", 0), 0u);

  struct Case {
    std::string text;
    std::string reason;
  };
  // Each reason is searched for as a part of the error, so the surrounding wording may change. In
  // the last case the body text alone has the greatest allowed size; the JSON around it pushes the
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
    const std::string error = parsePushPayload(c.text).errorMessage();
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// The push service's form, as its dashboard and phone simulators show it, becomes the
// flat form; keys the desktop does not use are left out, the ones it uses are checked.
TEST(PushPayload, TheServiceFormIsAcceptedAsTheFlatOne) {
  const auto payload = parsePushPayload(
      R"({"aps":{"alert":{"title":"Hi","subtitle":"sub","body":"there"},"badge":1,"sound":"x"},)"
      R"("custom":{"i":"n7","a":{"k":1},"u":"https://example.org/x","ti":"t"}})");
  ASSERT_TRUE(payload);
  // Comparing the whole dictionary also proves what was dropped: "badge", "sound" and "ti" leave
  // no trace. In this form "sound" is ignored, while in the flat form it is an unknown key and an
  // error.
  EXPECT_EQ(*payload, (Dictionary{{"title", "Hi"},
                                  {"subtitle", "sub"},
                                  {"body", "there"},
                                  {"notificationId", "n7"},
                                  {"additionalData", Dictionary{{"k", 1}}},
                                  {"launchURL", "https://example.org/x"}}));
  // An alert that is plain text becomes the body, and without a "custom" part the id is generated
  // as in the flat form.
  const auto textAlert = parsePushPayload(R"({"aps":{"alert":"just text"}})");
  ASSERT_TRUE(textAlert);
  EXPECT_EQ(textAlert->find("body")->asString(), "just text");
  EXPECT_EQ(textAlert->find("notificationId")->asString().rfind("ondrel-", 0), 0u);

  // Errors name the key by its path in the service's form, such as "custom.i", not by the flat key
  // it turns into. The last case is well formed but has nothing to show.
  const std::pair<const char*, const char*> rejected[] = {
      {R"({"aps":[]})", "\"aps\" must be an object"},
      {R"({"aps":{"alert":3}})", "\"aps.alert\" must be text or an object"},
      {R"({"aps":{"alert":{"title":1}}})", "\"aps.alert.title\" must be text"},
      {R"({"aps":{"alert":"x"},"custom":{"i":5}})", "\"custom.i\" must be text"},
      {R"({"aps":{"alert":"x"},"custom":{"a":"x"}})", "\"custom.a\" must be an object"},
      {R"({"aps":{"badge":2}})", "the payload needs a \"title\" or a \"body\""},
  };
  for (const auto& [text, reason] : rejected) {
    const std::string error = parsePushPayload(text).errorMessage();
    EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
  }
}

class DesktopPushTest : public PluginTest<OneSignalPush> {
 protected:
  // The order matters: state left in the process by an earlier test is cleared first, and the
  // dialogs and the client are in place before the plugin is created and `init` hands it the
  // application id.
  DesktopPushTest() : PluginTest("OneSignalPush") {
    OneSignalPush::resetProcessState();
    dialogs = SimDialogs::install(sim());
    client = makeClient();
    createPlugin();
    run("init", {"app-id"}, "Init");
  }
  ~DesktopPushTest() override { OneSignalPush::resetProcessState(); }

  // A client over the fake service, as a fresh start of the application makes it.
  std::shared_ptr<DesktopPushClient> makeClient() {
    // The new client shares the presenter, the service and the simulated platform with earlier
    // ones, but none of their memory. Providing it to the platform puts it in place for the
    // plugin. No application id is configured here, so it has to come from `init` or from storage.
    auto made = std::make_shared<DesktopPushClient>(presenter);
    made->configureService(service.baseURL(), std::nullopt);
    sim().provide<PushClient>(made);
    return made;
  }

  // Runs an action and waits (in real time, for the loopback service) for `count` answers.
  std::vector<AnswerRecorder::Answer> call(const std::string& action, Array arguments = {},
                                           std::size_t count = 1) {
    auto answers = run(action, std::move(arguments));
    // Answers that run() already returned count too. With a `count` of 0 the condition holds at
    // the first look, so the call does not wait for the service; that suits actions that may give
    // no answer.
    loop().runUntil([&] {
      for (auto& answer : recorder->takeAnswers()) answers.push_back(std::move(answer));
      return answers.size() >= count;
    });
    return answers;
  }
  ODLPluginResult callOne(const std::string& action, Array arguments = {}) {
    auto answers = call(action, std::move(arguments));
    EXPECT_EQ(answers.size(), 1u) << action;
    // A missing answer is reported above and replaced by a default result, so the caller's own
    // checks fail in turn and nothing reads past an empty vector.
    return answers.empty() || !answers[0].result ? ODLPluginResult() : *answers[0].result;
  }

  FakePushService service;
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  std::shared_ptr<SimDialogs> dialogs;
  std::shared_ptr<DesktopPushClient> client;
  LogCapture logs;
};

TEST_F(DesktopPushTest, InTheForegroundThePageDecides) {
  run("setNotificationWillShowInForegroundHandler", {}, "Fg");
  client->receive(R"({"notificationId":"n1","title":"Hello","body":"World"})");
  client->receive(R"({"notificationId":"n2","title":"Quiet"})");
  // The announcements reach the page through the loop, so nothing can be taken from the recorder
  // until it has run.
  loop().runUntilIdle();
  const auto announced = recorder->takeAnswers();
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0].callbackId, "Fg");
  EXPECT_EQ(*announced[0].result->message()->get("title"), Value("Hello"));
  EXPECT_TRUE(presenter->shown.empty());

  // Nothing was shown while the page had yet to decide. Now "n1" is let through and "n2" held
  // back, so exactly one notification reaches the presenter and the other leaves only a log line.
  run("completeNotification", {"n1", true});
  run("completeNotification", {"n2", false});
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_EQ(presenter->shown[0].id, "n1");
  EXPECT_EQ(presenter->shown[0].body, "World");
  EXPECT_TRUE(logs.contains("push: notification \"n2\" not shown (the page suppressed it)"));
}

TEST_F(DesktopPushTest, InTheBackgroundItIsShownAndAClickOpensIt) {
  // The foreground handler is set as well, yet in the background the notification goes straight to
  // the presenter without asking the page.
  sim().simApplication().setApplicationState(ApplicationState::Background);
  run("setNotificationWillShowInForegroundHandler", {}, "Fg");
  client->receive(R"({"notificationId":"n1","title":"Hello","additionalData":{"order":7}})");
  client->receive("{broken");
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_TRUE(
      logs.containsSubstring("push: the notification was dropped: the payload is not JSON"));

  client->notificationClicked("n1");  // before the page has an opened handler: kept
  loop().runUntilIdle();
  EXPECT_TRUE(recorder->takeAnswers().empty());
  // Setting the handler delivers the kept click within this same call, so the answer is in what
  // run() returns.
  const auto opened = run("setNotificationOpenedHandler", {}, "Opened");
  ASSERT_EQ(opened.size(), 1u);
  const Value& message = *opened[0].result->message();
  EXPECT_EQ(*message.get("notification")->get("additionalData"), Value(Dictionary{{"order", 7}}));
  EXPECT_EQ(*message.get("action")->get("type"), Value(0));

  client->notificationClicked("n1");  // once only
  client->notificationClicked("unknown");
  loop().runUntilIdle();
  EXPECT_TRUE(recorder->takeAnswers().empty());
}

// A click that starts the application again finds the notification shown by the run
// that has ended.
TEST_F(DesktopPushTest, AClickAfterARestartOpensTheNotification) {
  sim().simApplication().setApplicationState(ApplicationState::Background);
  // Received in the background so that it is shown without the page taking part; being shown is
  // what makes the later click known.
  client->receive(R"({"notificationId":"n1","title":"Hello","additionalData":{"order":7}})");
  ASSERT_EQ(presenter->shown.size(), 1u);

  auto restarted = makeClient();
  restarted->notificationClicked("n1");
  const auto opened = run("setNotificationOpenedHandler", {}, "Opened");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(*opened[0].result->message()->get("notification")->get("notificationId"), Value("n1"));
  // The click was used up by the second client, and the third one, also fresh, no longer knows
  // "n1". So the removal was stored as well, not just noted in memory.
  makeClient()->notificationClicked("n1");  // opened once only
  EXPECT_TRUE(logs.contains("push: a click on an unknown notification \"n1\" was ignored"));
}

TEST_F(DesktopPushTest, PermissionAndSettingsSurviveARestart) {
  dialogs->setResponder([](const AlertRequest& request) -> std::optional<AlertResult> {
    EXPECT_EQ(request.kind, "permission");
    return AlertResult{0, std::nullopt};  // Don't Allow
  });
  EXPECT_EQ(runOne("promptForPushNotificationsWithUserResponse", {false}).message(), Value(false));
  run("sendTags", {Dictionary{{"level", "3"}, {"team", "blue"}}});
  run("deleteTags", {"team"});
  run("disablePush", {true});
  // A request is counted when it arrives, before the service has applied it.
  loop().runUntil([&] { return service.tagsOf("p1") == Value(Dictionary{{"level", "3"}}); });

  auto restarted = makeClient();
  EXPECT_EQ(callOne("getTags").message(), Value(Dictionary{{"level", "3"}}));
  const auto state = runOne("getDeviceState").message();
  EXPECT_EQ(*state->get("hasNotificationPermission"), Value(false));
  EXPECT_EQ(*state->get("isPushDisabled"), Value(true));
  // One dialog so far, and the new client has read the refusal without asking again. The same
  // count after the second prompt below shows that the stored decision answers it.
  EXPECT_EQ(dialogs->presented().size(), 1u);
  restarted->receive(R"({"title":"not shown"})");
  EXPECT_TRUE(presenter->shown.empty());
  // Asked once: the decision stands.
  EXPECT_EQ(runOne("promptForPushNotificationsWithUserResponse", {false}).message(), Value(false));
  EXPECT_EQ(dialogs->presented().size(), 1u);
}

TEST_F(DesktopPushTest, TheDeviceRecordIsMadeOnceAndKeptAcrossRestarts) {
  EXPECT_EQ(callOne("setLanguage", {"fr"}).status(), ODLCommandStatus_OK);
  run("sendTags", {Dictionary{{"level", "3"}, {"team", "blue"}}});
  run("deleteTags", {"team"});
  // run() does not wait for the service, so the test waits for four requests: the record made for
  // setLanguage, then one change each for the language, the sent tags and the deleted tag.
  loop().runUntil([&] { return service.recordedCount() >= 4; });
  const auto requests = service.takeRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /api/v1/players");
  EXPECT_EQ(*requests[0].body.find("app_id"), Value("app-id"));
  EXPECT_EQ(*requests[0].body.find("device_type"), Value(kPushServiceDeviceType));
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "PUT /api/v1/players/p1");
  EXPECT_EQ(*requests[1].body.find("language"), Value("fr"));
  EXPECT_EQ(*requests[3].body.find("tags"), Value(Dictionary{{"team", ""}}));

  makeClient();  // a restart: the record is found again, not made anew
  EXPECT_EQ(callOne("getTags").message(), Value(Dictionary{{"level", "3"}}));
  EXPECT_EQ(*runOne("getDeviceState").message()->get("userId"), Value("p1"));
  // Only the GET for the tags is left in the list. getDeviceState gave "p1" without a request, so
  // the id came from what the client had stored.
  const auto later = service.takeRequests();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].method + " " + later[0].path, "GET /api/v1/players/p1");
  EXPECT_EQ(later[0].query, "app_id=app-id");
}

TEST_F(DesktopPushTest, AccountOperationsReachTheService) {
  run("addEmailSubscriptionObserver", {}, "EmailObserver");
  // Two answers are awaited, one to the observer's callback and one to the action itself.
  const auto email = call("setEmail", {"ada@example.org", "email-hash-secret"}, 2);
  ASSERT_EQ(email.size(), 2u);
  // The observer hears the change before the action's answer.
  EXPECT_EQ(*email[0].result->message()->get("to")->get("isEmailSubscribed"), Value(true));
  EXPECT_EQ(*email[0].result->message()->get("from")->get("isEmailSubscribed"), Value(false));
  EXPECT_EQ(email[1].result->status(), ODLCommandStatus_OK);

  const auto sms = callOne("setSMSNumber", {"+15550100"});
  EXPECT_EQ(*sms.message()->get("smsNumber"), Value("+15550100"));
  EXPECT_EQ(callOne("setExternalUserId", {"user-7", "external-hash-secret"}).status(),
            ODLCommandStatus_OK);
  EXPECT_EQ(*callOne("sendOutcome", {"purchase"}).message()->get("name"), Value("purchase"));
  EXPECT_EQ(callOne("sendUniqueOutcome", {"first-run"}).status(), ODLCommandStatus_OK);
  // The same unique outcome again is answered with success but not sent: the list of requests
  // below has two outcome calls, one for "purchase" and one for "first-run".
  EXPECT_EQ(callOne("sendUniqueOutcome", {"first-run"}).status(), ODLCommandStatus_OK);
  const auto posted =
      callOne("postNotification", {Dictionary{{"contents", Dictionary{{"en", "Hi"}}}}});
  EXPECT_EQ(*posted.message()->get("id"), Value("n-1"));
  const auto logout = call("logoutEmail", {}, 2);
  ASSERT_EQ(logout.size(), 2u);
  EXPECT_EQ(*logout[0].result->message()->get("to")->get("isEmailSubscribed"), Value(false));
  EXPECT_EQ(logout[1].result->status(), ODLCommandStatus_OK);
  const auto state = runOne("getDeviceState").message();
  EXPECT_EQ(*state->get("isEmailSubscribed"), Value(false));
  EXPECT_EQ(*state->get("smsNumber"), Value("+15550100"));

  std::vector<std::string> seen;
  const auto requests = service.takeRequests();
  for (const auto& request : requests) seen.push_back(request.method + " " + request.path);
  // The three POSTs to players make, in order, the device record "p1", the e-mail record "p2" and
  // the SMS record "p3". The external user id then changes "p1", and no request makes the device
  // record a second time.
  const std::vector<std::string> expected{
      "POST /api/v1/players",          "POST /api/v1/players",
      "POST /api/v1/players",          "PUT /api/v1/players/p1",
      "POST /api/v1/outcomes/measure", "POST /api/v1/outcomes/measure",
      "POST /api/v1/notifications",    "POST /api/v1/players/p1/email_logout"};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(requests.size(), expected.size());
  EXPECT_EQ(*requests[1].body.find("device_type"), Value(11));
  EXPECT_EQ(*requests[1].body.find("email_auth_hash"), Value("email-hash-secret"));
  EXPECT_EQ(*requests[1].body.find("device_player_id"), Value("p1"));
  EXPECT_EQ(*requests[2].body.find("device_type"), Value(14));
  EXPECT_EQ(*requests[3].body.find("external_user_id_auth_hash"), Value("external-hash-secret"));
  EXPECT_EQ(*requests[6].body.find("app_id"), Value("app-id"));
  EXPECT_EQ(*requests[7].body.find("parent_player_id"), Value("p2"));
  // Both hashes passed in above contain the word "secret", so this one search finds either of them
  // in any log line.
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(DesktopPushTest, ServiceFailuresAreAnsweredAsFailures) {
  // The service refuses the notification: its answer is the failure.
  const auto refused = callOne("postNotification", {Dictionary{{"headings", "x"}}});
  EXPECT_EQ(refused.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(*refused.message(),
            Value(Dictionary{{"errors", Array{"Notification content must not be null"}}}));

  service.failWith = 503;
  const auto email = callOne("setEmail", {"ada@example.org"});
  EXPECT_EQ(email.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(*email.message()->get("error"), Value("the push service answered HTTP 503"));
  EXPECT_EQ(*email.message()->get("returned")->get("errors"), Value(Array{"down for maintenance"}));
  // Waits for no answer, because a failed outcome gives none; the log line awaited next is the
  // sign that the request has come back.
  call("sendOutcome", {"purchase"}, 0);
  EXPECT_TRUE(loop().runUntil([&] {
    return logs.contains("push: outcome \"purchase\" not sent: the push service answered HTTP 503");
  }));
  EXPECT_TRUE(recorder->takeAnswers().empty());  // outcomes answer only success

  // A record id that could change the paths of later requests is refused.
  service.failWith = 0;
  service.nextId = "../admin";
  // No device record exists yet, since the earlier attempt met the 503. The client therefore asks
  // for one here and must refuse the id it is given.
  const auto badId = callOne("setLanguage", {"de"});
  EXPECT_EQ(*badId.message()->get("error"), Value("the push service made no usable device record"));

  // From here on no HTTP status comes back at all. The two actions word this differently: the
  // external user id reports that the service could not be reached, the notification a fixed "no
  // response" text.
  service.server.stop();
  const auto unreachable = callOne("setExternalUserId", {"user-7"});
  EXPECT_EQ(unreachable.status(), ODLCommandStatus_ERROR);
  EXPECT_NE(unreachable.message()->get("error")->asString().find("could not be reached"),
            std::string::npos);
  EXPECT_TRUE(logs.containsSubstring("Set external user id Failure with error: "));
  const auto post = callOne("postNotification", {Dictionary{{"contents", "x"}}});
  EXPECT_EQ(*post.message(), Value(Dictionary{{"error", "HTTP no response error"}}));
}

TEST_F(DesktopPushTest, NothingIsSentBeforeTheApplicationIdIsKnown) {
  // Removes what `init` stored in the fixture's constructor, so the client stands as if the page
  // had never named an application id.
  platform().userDefaults().removeObject("ODLPushService");
  const auto answer = callOne("setSMSNumber", {"+15550100"});
  EXPECT_EQ(*answer.message()->get("error"),
            Value("the push service needs the application id: call init with it first"));
  // Counted by the server on arrival, so this also rules out a request that no handler has
  // recorded.
  EXPECT_EQ(service.server.requestCount(), 0);
  // An id from the configuration serves until the page names one.
  client->configureService(service.baseURL(), "configured-app");
  EXPECT_EQ(callOne("setSMSNumber", {"+15550100"}).status(), ODLCommandStatus_OK);
  EXPECT_EQ(*service.takeRequests().at(0).body.find("app_id"), Value("configured-app"));
}

TEST_F(DesktopPushTest, LiveActivitiesFailWithAReason) {
  const auto answer = runOne("enterLiveActivity", {"activity", "token"});
  EXPECT_EQ(answer.status(), ODLCommandStatus_ERROR);
  EXPECT_NE(answer.message()->get("error")->asString().find("is not available on the desktop"),
            std::string::npos);
}

}  // namespace
}  // namespace odl::test
