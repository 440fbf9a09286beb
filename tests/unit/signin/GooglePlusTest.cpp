// The Google sign-in plugin over the simulated sign-in client: the client id from the URL
// types, the shared settings, the answer dictionary and the callback URLs.

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/sim/SimGoogleSignIn.h"
#include "plugins/signin/GooglePlus.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Its four dot-separated parts reversed give "1234-abc.apps.googleusercontent.com", the client id
// that the options test expects in the settings.
constexpr const char* kScheme = "com.googleusercontent.apps.1234-abc";

// The types are spliced in as raw XML, so the caller must pass complete dict elements. An empty
// string leaves CFBundleURLTypes present as an empty array, which is how a test gets an
// application without a sign-in scheme.
std::string infoPlistWithURLTypes(const std::string& types) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.test</string>
<key>CFBundleURLTypes</key><array>)" +
         types + "</array></dict></plist>";
}

// The schemes argument is markup too: zero or more string elements, not a bare scheme name.
// Neither argument is escaped.
std::string urlType(const std::string& name, const std::string& schemes) {
  return "<dict><key>CFBundleURLName</key><string>" + name +
         "</string><key>CFBundleURLSchemes</key><array>" + schemes + "</array></dict>";
}

// Fills the optional fields as well, so a test for missing data starts from this user and blanks
// the ones it needs.
GoogleSignInUser fullUser() {
  GoogleSignInUser user;
  user.userId = "10769150350006150715113082367";
  user.email = "ada@example.org";
  user.name = "Ada Lovelace";
  user.givenName = "Ada";
  user.familyName = "Lovelace";
  // The URL is built from the requested size, so the answer reveals which size the plugin asked
  // for: a call with 120 gives the ending "photo=s120".
  user.imageURL = [](unsigned size) -> std::optional<std::string> {
    return "https://example.org/photo=s" + std::to_string(size);
  };
  user.idToken = "id-token";
  user.accessToken = "access-token";
  user.refreshToken = "refresh-token";
  user.serverAuthCode = "server-code";
  return user;
}

// Sets up in a fixed order: Info.plist, reinstall(), simulated client, then the plugin. A test
// that needs another Info.plist has to go through all four steps again, as the one without a URL
// scheme does.
class GooglePlusTest : public PluginTest<GooglePlus> {
 protected:
  GooglePlusTest() : PluginTest("GooglePlus") {
    // The sign-in type stands second, behind an unrelated one, so a lookup that took the first
    // entry instead of matching the name would fail these tests.
    writeAppFile("Info.plist",
                 infoPlistWithURLTypes(urlType("other", "<string>myapp</string>") +
                                       urlType("REVERSED_CLIENT_ID",
                                               std::string("<string>") + kScheme + "</string>")));
    reinstall();
    client = installSimGoogleSignIn(sim());
    createPlugin();
  }
  // Goes through the notification center instead of calling the plugin, so these tests also depend
  // on the plugin having subscribed to the notification.
  void openURL(const std::string& url) {
    sim().notificationCenter().post(ODLPluginHandleOpenURLWithAppSourceAndAnnotationNotification,
                                    nullptr, Value(Dictionary{{"url", url}}));
  }

  // The tests use this pointer both to play the platform's part (finish, presentScreen) and to
  // read what the plugin asked for. It has to be assigned again after a reinstall().
  std::shared_ptr<SimGoogleSignIn> client;
};

TEST(GooglePlusClientId, FoundInTheURLTypesAndReversed) {
  const auto info = [](Array types) { return Dictionary{{"CFBundleURLTypes", std::move(types)}}; };
  const Dictionary reversed{{"CFBundleURLName", "REVERSED_CLIENT_ID"},
                            {"CFBundleURLSchemes", Array{"c.b.a", "second"}}};
  // Has the right name but no scheme to offer. Placed ahead of the good entry below, it shows that
  // the search goes on past such an entry instead of giving up.
  const Dictionary withoutSchemes{{"CFBundleURLName", "REVERSED_CLIENT_ID"},
                                  {"CFBundleURLSchemes", Array{}}};
  EXPECT_EQ(GooglePlus::getreversedClientId({}), std::nullopt);
  EXPECT_EQ(GooglePlus::getreversedClientId(info({Dictionary{{"CFBundleURLName", "x"}}})),
            std::nullopt);
  // Of the matching entry the first scheme counts and "second" is ignored. The scheme comes back
  // as written; turning it around is the separate step tested next.
  EXPECT_EQ(GooglePlus::getreversedClientId(info({withoutSchemes, reversed})), "c.b.a");
  EXPECT_EQ(GooglePlus::reverseUrlScheme("c.b.a"), "a.b.c");
  // Without a dot there is only one part, so the text stays as it is.
  EXPECT_EQ(GooglePlus::reverseUrlScheme("single"), "single");
}

TEST_F(GooglePlusTest, IsAvailableEvenWithoutAURLScheme) {
  // Capturing has to start before createPlugin() below, because the expected line is logged while
  // the plugin is being created.
  LogCapture logs;
  writeAppFile("Info.plist", infoPlistWithURLTypes(""));
  reinstall();
  client = installSimGoogleSignIn(sim());
  createPlugin();
  EXPECT_TRUE(logs.contains("GooglePlus pluginInitizalize"));
  EXPECT_EQ(runOne("isAvailable").message(), Value(true));
  // The missing scheme only shows at login. The error is answered before the client is touched,
  // hence the empty operation list at the end.
  const auto answer = runOne("login", {Dictionary{}});
  EXPECT_EQ(answer.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(answer.message(), Value("Could not find REVERSED_CLIENT_ID url scheme in app .plist"));
  EXPECT_TRUE(client->operations().empty());
}

TEST_F(GooglePlusTest, OptionsConfigureTheSharedClient) {
  // The result is empty because the sign-in is still pending: the settings are applied and the
  // client started, but nothing is answered until the client finishes.
  EXPECT_TRUE(run("login", {Dictionary{{"scopes", "profile email"},
                                       {"webClientId", "server.apps"},
                                       {"loginHint", "ada@example.org"},
                                       {"hostedDomain", "example.org"}}})
                  .empty());
  auto settings = client->settings();
  EXPECT_EQ(settings.clientID, "1234-abc.apps.googleusercontent.com");
  EXPECT_EQ(settings.loginHint, "ada@example.org");
  // A webClientId alone is not passed on; it takes offline set to true as well, as in the second
  // sign-in below.
  EXPECT_EQ(settings.serverClientID, std::nullopt);  // not offline
  EXPECT_EQ(settings.hostedDomain, "example.org");
  // The single scopes string is split at the space into two entries.
  EXPECT_EQ(settings.scopes, (std::vector<std::string>{"profile", "email"}));

  // Leaves out the hint, the domain and the scopes on purpose. The settings live on in the shared
  // client, so this shows what a later sign-in inherits: the hint is cleared, while the domain and
  // the scopes stay from the login above.
  run("trySilentLogin", {Dictionary{{"webClientId", "server.apps"}, {"offline", true}}});
  // The variable is a copy of the settings, so it has to be read again after the second call.
  settings = client->settings();
  EXPECT_EQ(settings.serverClientID, "server.apps");
  EXPECT_EQ(settings.loginHint, std::nullopt);      // always set
  EXPECT_EQ(settings.hostedDomain, "example.org");  // kept
  EXPECT_EQ(settings.scopes.size(), 2u);            // kept
  EXPECT_EQ(client->operations(), (std::vector<std::string>{"signIn", "restorePreviousSignIn"}));
}

// Two sign-ins are started before the client finishes once. Only the later callback gets an
// answer; Login1 gets none.
TEST_F(GooglePlusTest, TheOutcomeIsAnsweredToTheLatestSignIn) {
  run("login", {Dictionary{}}, "Login1");
  run("trySilentLogin", {}, "Login2");
  ASSERT_TRUE(client->finish(fullUser()));
  auto answers = recorder->takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].callbackId, "Login2");
  EXPECT_FALSE(answers[0].result->keepCallback());
  EXPECT_EQ(answers[0].result->message(),
            Value(Dictionary{{"email", "ada@example.org"},
                             {"idToken", "id-token"},
                             {"serverAuthCode", "server-code"},
                             {"accessToken", "access-token"},
                             {"refreshToken", "refresh-token"},
                             {"userId", "10769150350006150715113082367"},
                             {"displayName", "Ada Lovelace"},
                             {"givenName", "Ada"},
                             {"familyName", "Lovelace"},
                             {"imageUrl", "https://example.org/photo=s120"}}));

  // No new sign-in is started before this outcome or the failure below, yet each is expected to be
  // answered. If no answer came, at(0) would throw and fail the test.
  GoogleSignInUser bare = fullUser();
  bare.name = bare.givenName = bare.familyName = std::nullopt;
  bare.imageURL = nullptr;
  bare.serverAuthCode = std::nullopt;
  client->finish(bare);
  const auto message = recorder->takeAnswers().at(0).result->message();
  // Missing profile fields are still present in the dictionary, as null, so the page can rely on
  // the keys. The server code differs: when missing it becomes an empty string.
  for (const char* key : {"displayName", "givenName", "familyName", "imageUrl"})
    EXPECT_TRUE(message->get(key)->isNull()) << key;
  EXPECT_EQ(*message->get("serverAuthCode"), Value(""));

  // Just the error's text reaches the page, as a plain string; the domain and the code -5 are not
  // part of the message.
  client->finish(fail(kGoogleSignInErrorDomain, -5, "The user canceled the sign-in flow."));
  const auto failure = recorder->takeAnswers().at(0).result;
  EXPECT_EQ(failure->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(failure->message(), Value("The user canceled the sign-in flow."));
}

// Walks through the conditions for handing over a URL: a screen has been presented, the scheme is
// the application's own, and no earlier URL has been taken. After each URL the list of handled
// ones shows whether it got through.
TEST_F(GooglePlusTest, CallbackURLsReachTheClientOnlyDuringASignIn) {
  run("login", {Dictionary{}});
  const std::string callback = std::string(kScheme) + ":/oauth2redirect?code=c&state=s";
  openURL(callback);  // no screen presented yet
  EXPECT_TRUE(client->handledURLs().empty());

  client->presentScreen();
  EXPECT_TRUE(plugin->isSigningIn());
  EXPECT_TRUE(client->screenShown());
  openURL("myapp:/oauth2redirect?code=c");  // another scheme
  EXPECT_TRUE(client->handledURLs().empty());
  // Taking the URL ends the signing-in state, and that is why the identical URL posted next no
  // longer gets through.
  openURL(callback);
  EXPECT_EQ(client->handledURLs(), std::vector<std::string>{callback});
  EXPECT_FALSE(plugin->isSigningIn());
  openURL(callback);  // once only
  EXPECT_EQ(client->handledURLs().size(), 1u);
  client->dismissScreen();
  EXPECT_FALSE(client->screenShown());
}

// A URL the client does not take as the answer (a forged state) leaves the sign-in waiting
// for the one it takes.
TEST_F(GooglePlusTest, AURLTheClientRefusesLeavesTheSignInWaiting) {
  run("login", {Dictionary{}});
  client->presentScreen();
  // Makes the client turn down what it is offered. The plugin must then keep its signing-in state,
  // or the genuine answer further down would be dropped.
  client->setTakesURLs(false);
  openURL(std::string(kScheme) + ":/oauth2redirect?code=c&state=forged");
  EXPECT_TRUE(plugin->isSigningIn());
  client->setTakesURLs(true);
  const std::string answer = std::string(kScheme) + ":/oauth2redirect?code=c&state=s";
  openURL(answer);
  EXPECT_FALSE(plugin->isSigningIn());
  EXPECT_EQ(client->handledURLs().back(), answer);
  // The refused URL was offered to the client too, so both are counted.
  EXPECT_EQ(client->handledURLs().size(), 2u);
}

TEST_F(GooglePlusTest, LogoutDisconnectAndBadOptions) {
  EXPECT_EQ(runOne("logout").message(), Value("logged out"));
  EXPECT_EQ(runOne("disconnect").message(), Value("disconnected"));
  EXPECT_EQ(client->operations(), (std::vector<std::string>{"signOut", "disconnect"}));

  // A string in place of the options dictionary is an error, whereas null, tried below, counts as
  // no options and starts a sign-in.
  const auto bad = runOne("login", {"ada@example.org"});
  EXPECT_EQ(bad.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(bad.message(), Value("The login options must be an object"));
  EXPECT_TRUE(run("login", {Value()}).empty());  // null: no options
  EXPECT_EQ(client->operations().back(), "signIn");
}

TEST_F(GooglePlusTest, WithoutAClientTheSignInFails) {
  // The plugin was created while a client was still provided, and the fixture keeps that client
  // alive. The login can fail only if it looks the service up when it runs instead of holding on
  // to an earlier one.
  sim().provide<GoogleSignInClient>(nullptr);
  const auto answer = runOne("login", {Dictionary{}});
  EXPECT_EQ(answer.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(answer.message(), Value("Google sign-in is not available on this platform"));
}

}  // namespace
}  // namespace odl::test
