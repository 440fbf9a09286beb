// The desktop Google sign-in client against an identity provider on loopback: discovery,
// authorization code with PKCE, the ID token's signature and claims, refresh tokens kept in
// the secret store, restoring, signing out and revoking, and the ways a sign-in fails.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>

#include "../http/LoopbackServer.h"
#include "SigningKey.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/SecretStore.h"
#include "platform/accounts/DesktopGoogleSignIn.h"
#include "platform/accounts/OAuth.h"
#include "support/TestSupport.h"

namespace odl::test {
namespace {

// Puts the desktop client through complete sign-ins against a small provider on loopback that
// keeps real state: codes bound to their PKCE challenge, the keys it signs with and publishes, and
// the requests it received. A test starts a sign-in, takes state and challenge from the opened
// URL, has a code issued and hands the redirect to handleURL. The client then exchanges the code,
// checks the ID token and reports to a delegate that queues the result. The secret store lives in
// memory and outlasts a client, so a second client can stand for a later run.
constexpr const char* kClientID = "123-abc.apps.googleusercontent.com";
// The client ID with its dot-separated parts in reverse order. The tests give the client only the
// ID and expect this scheme in its redirect URI.
constexpr const char* kScheme = "com.googleusercontent.apps.123-abc";

// The identity provider: discovery, keys, tokens (authorization code with PKCE, refresh)
// and revocation. Codes are issued by `issueCode`; "expired" is an expired one.
class FakeIdentityProvider {
 public:
  // All routes of the provider are registered before the server starts. The handlers hold this, so
  // they work on the same members that the tests read and change.
  FakeIdentityProvider() {
    auto& http = server.server();
    http.Get("/.well-known/openid-configuration",
             [this](const httplib::Request&, httplib::Response& res) {
               // The addresses are built when a request arrives, when the server is already
               // running. The issuer is the same text that the tokens carry as "iss".
               reply(res, 200,
                     Dictionary{{"issuer", server.url("")},
                                {"authorization_endpoint", server.url("/authorize")},
                                {"token_endpoint", server.url("/token")},
                                {"revocation_endpoint", server.url("/revoke")},
                                {"jwks_uri", server.url("/keys")}});
             });
    http.Get("/keys", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      reply(res, 200, Dictionary{{"keys", Array{published->jwk()}}});
    });
    http.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      // Held for the whole exchange, so that looking up a code, signing the tokens and using up
      // the code happen as one step.
      std::lock_guard lock(mutex);
      const auto fields = oauth::parseForm(req.body);
      // Recorded before anything is checked, so refused requests are counted as well.
      tokenRequests.push_back(fields);
      // An absent field reads as an empty string, which lets the checks below compare without
      // testing for presence.
      const auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
      };
      if (field("grant_type") == "refresh_token") {
        if (field("refresh_token") != "refresh-1")
          return invalidGrant(res, "Token has been expired or revoked.");
        // A refresh answer contains no new refresh token, so a restored sign-in can only report
        // the one it already had.
        return reply(res, 200, tokens(field("client_id"), false));
      }
      // A provider that echoes the request in its error text, with a control character.
      if (field("code").starts_with("echo-"))
        return invalidGrant(
            res, "The code " + field("code") + " was not issued\x01" + std::string(200, 'x'));
      const auto code = codes.find(field("code"));
      if (code == codes.end() || field("code") == "expired")
        return invalidGrant(res, "Bad Request");
      // The code was stored with the challenge from the browser's URL. Hashing the verifier sent
      // now must give the same value, which shows that the exchange comes from whoever began the
      // sign-in.
      if (oauth::codeChallenge(field("code_verifier")) != code->second)
        return invalidGrant(res, "Missing code verifier.");
      Dictionary answer = tokens(field("client_id"), true);
      // An "audience" field asks for a code meant for a server: "web-1" yields
      // "server-code-for-web-1".
      if (!field("audience").empty())
        answer.set("server_code", "server-code-for-" + field("audience"));
      // A code works once. It is removed only after a successful exchange, so a refused attempt
      // does not use it up.
      codes.erase(code);
      reply(res, 200, answer);
    });
    http.Post("/revoke", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      revoked.push_back(oauth::parseForm(req.body)["token"]);
      reply(res, 200, Dictionary{});
    });
    server.start();
  }

  // A code for the PKCE challenge of the browser's URL.
  std::string issueCode(const std::string& challenge) {
    std::lock_guard lock(mutex);
    // Numbered by the codes still outstanding: with none it is "code-1", with one "code-2".
    const std::string code = "code-" + std::to_string(codes.size() + 1);
    codes[code] = challenge;
    return code;
  }

  LoopbackServer server;
  SigningKey key{"key-1"};
  // Signing and publishing use separate pointers so that a test can sign with a key the provider
  // does not publish, or switch both to model a rotation. The keys are not copied and must live as
  // long as they are pointed at.
  const SigningKey* signer = &key;     // the key tokens are signed with
  const SigningKey* published = &key;  // the key the provider publishes
  Dictionary extraClaims;
  // Open to the tests because they change the members around it directly while the server may be
  // handling requests.
  std::mutex mutex;
  std::map<std::string, std::string> codes;  // code -> PKCE challenge
  std::vector<std::map<std::string, std::string>> tokenRequests;
  std::vector<std::string> revoked;

 private:
  // Called with the mutex already held, since it reads the signer and the extra claims. It must
  // not lock again: std::mutex is not recursive.
  Dictionary tokens(const std::string& clientID, bool withRefreshToken) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    Dictionary claims{{"iss", server.url("")},
                      {"aud", clientID},
                      {"sub", "1170001"},
                      {"email", "ada@example.org"},
                      {"name", "Ada Lovelace"},
                      {"given_name", "Ada"},
                      {"family_name", "Lovelace"},
                      {"picture", "https://images.example/ada=s96-c"},
                      {"hd", "example.org"},
                      {"iat", static_cast<std::int64_t>(now)},
                      {"exp", static_cast<std::int64_t>(now + 3600)}};
    // Applied last so that a test's claim replaces the default of the same name: "hd" set to
    // "elsewhere.org" overrides "example.org".
    for (const auto& [name, value] : extraClaims) claims.set(name, value);
    Dictionary answer{{"access_token", "access-secret"},
                      {"expires_in", 3599},
                      {"token_type", "Bearer"},
                      {"id_token", signer->sign(claims)}};
    if (withRefreshToken) answer.set("refresh_token", "refresh-1");
    return answer;
  }
  static void invalidGrant(httplib::Response& res, const std::string& description) {
    reply(res, 400, Dictionary{{"error", "invalid_grant"}, {"error_description", description}});
  }
  static void reply(httplib::Response& res, int status, const Dictionary& body) {
    res.status = status;
    res.set_content(toJson(Value(body)).value_or("{}"), "application/json");
  }
};

// Calls back before each method returns, so a test can look at the stored secrets right after the
// client's call, without running the loop.
class MemorySecretStore : public SecretStore {
 public:
  void store(const std::string& key, const std::string&, const std::string& secret,
             Done done) override {
    secrets[key] = secret;
    done(std::nullopt);
  }
  void lookup(const std::string& key, Found found) override {
    const auto it = secrets.find(key);
    // An unknown key is reported as no secret and no error, which is how the client can tell
    // "nothing stored" from a store that failed.
    found(it == secrets.end() ? std::nullopt : std::optional(it->second), std::nullopt);
  }
  void remove(const std::string& key, Done done) override {
    secrets.erase(key);
    done(std::nullopt);
  }
  std::map<std::string, std::string> secrets;
};

// Queues the results and counts the screen calls. The tests expect one dismissal after a finished
// sign-in and none while it is still waiting.
class RecordingDelegate : public GoogleSignInDelegate {
 public:
  void didSignIn(GoogleSignInResult result) override { results.push_back(std::move(result)); }
  void presentSignInScreen(std::shared_ptr<GoogleSignInScreen> screen) override {
    screen->present();
    ++presented;
  }
  void dismissSignInScreen() override { ++dismissed; }
  std::vector<GoogleSignInResult> results;
  int presented = 0, dismissed = 0;
};

class DesktopGoogleSignInTest : public SimTest {
 protected:
  DesktopGoogleSignInTest() {
    // Provided before the client is made, so that no client in these tests exists without the
    // memory store.
    sim().provide<SecretStore>(secrets);
    client = makeClient();
  }

  // Each client shares the provider, the store and the delegate but keeps no state of an earlier
  // one. Making a second one therefore models a restart of the application.
  std::shared_ptr<DesktopGoogleSignIn> makeClient() {
    auto made =
        std::make_shared<DesktopGoogleSignIn>(idp.server.url("/.well-known/openid-configuration"));
    made->setClientID(kClientID);
    made->setDelegate(delegate);
    return made;
  }

  // Starts a sign-in and waits for the browser to be opened; the fields of its URL.
  std::map<std::string, std::string> startSignIn() {
    const std::size_t before = sim().simApplication().openedURLs().size();
    client->signIn();
    // The authorization address comes from the discovery document, which is fetched over HTTP
    // first, so the page opens some time after signIn returns and the loop has to run until then.
    EXPECT_TRUE(
        loop().runUntil([&] { return sim().simApplication().openedURLs().size() > before; }));
    const std::string url = sim().simApplication().openedURLs().back();
    EXPECT_EQ(url.rfind(idp.server.url("/authorize?"), 0), 0u) << url;
    return oauth::parseForm(url.substr(url.find('?') + 1));
  }

  // The sign-in's outcome once the client has reported it.
  GoogleSignInResult outcome() {
    // Removes the oldest result so that the next call waits for a new one. On a timeout it returns
    // an error with code 0 and leaves the empty queue alone.
    EXPECT_TRUE(loop().runUntil([&] { return !delegate->results.empty(); }));
    if (delegate->results.empty()) return fail(kGoogleSignInErrorDomain, 0, "no outcome");
    auto result = delegate->results.front();
    delegate->results.erase(delegate->results.begin());
    return result;
  }

  std::string errorOf(const GoogleSignInResult& result) {
    return result ? "signed in"
                  : std::to_string(result.error().code) + " " + result.error().message;
  }

  FakeIdentityProvider idp;
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<DesktopGoogleSignIn> client;
  LogCapture logs;
};

TEST_F(DesktopGoogleSignInTest, SignsInWithPkceAndRestoresTheSignInLater) {
  client->setLoginHint("ada@example.org");
  client->setHostedDomain("example.org");
  client->setServerClientID("web-1");
  // "email" is already among the basic scopes and the last entry is empty. Both disappear, so the
  // request adds only the drive scope to "openid email profile".
  client->setScopes({"email", "https://www.googleapis.com/auth/drive.file", ""});
  auto fields = startSignIn();
  EXPECT_EQ(fields["client_id"], kClientID);
  EXPECT_EQ(fields["redirect_uri"], std::string(kScheme) + ":/oauth2redirect");
  EXPECT_EQ(fields["scope"], "openid email profile https://www.googleapis.com/auth/drive.file");
  EXPECT_EQ(fields["code_challenge_method"], "S256");
  EXPECT_EQ(fields["login_hint"], "ada@example.org");
  EXPECT_EQ(fields["hd"], "example.org");
  EXPECT_EQ(delegate->presented, 1);

  // Another scheme is not taken even while a sign-in waits, and the sign-in can still be completed
  // afterwards.
  EXPECT_FALSE(client->handleURL("otherapp:/oauth2redirect?code=x"));
  const std::string code = idp.issueCode(fields["code_challenge"]);
  EXPECT_TRUE(client->handleURL(std::string(kScheme) + ":/oauth2redirect?state=" + fields["state"] +
                                "&code=" + code + "&scope=email"));
  const auto result = outcome();
  ASSERT_TRUE(result.has_value()) << errorOf(result);
  const auto& user = result.value();
  EXPECT_EQ(user.userId, "1170001");
  EXPECT_EQ(user.email, "ada@example.org");
  EXPECT_EQ(user.givenName, "Ada");
  EXPECT_EQ(user.accessToken, "access-secret");
  EXPECT_EQ(user.refreshToken, "refresh-1");
  EXPECT_EQ(user.serverAuthCode, "server-code-for-web-1");
  // The picture claim ends in a size, "s96"; asking for 120 replaces that part and leaves the rest
  // of the address as it was.
  EXPECT_EQ(user.imageURL(120), "https://images.example/ada=s120-c");
  EXPECT_EQ(delegate->dismissed, 1);
  // The entry's name contains the client ID, so the later client finds it because it was given the
  // same ID.
  EXPECT_EQ(secrets->secrets[std::string("google-sign-in:") + kClientID], "refresh-1");

  // A later run restores it from the stored refresh token, without a browser.
  client = makeClient();
  client->restorePreviousSignIn();
  const auto restored = outcome();
  ASSERT_TRUE(restored.has_value()) << errorOf(restored);
  EXPECT_EQ(restored.value().refreshToken, "refresh-1");
  EXPECT_FALSE(restored.value().serverAuthCode);
  EXPECT_EQ(idp.tokenRequests.back().at("grant_type"), "refresh_token");
  // Still the single page of the first sign-in.
  EXPECT_EQ(sim().simApplication().openedURLs().size(), 1u);
  for (const auto& line : logs.lines()) {
    // "code-" matches the authorization code as well as the server code, and "eyJ" is how a signed
    // token begins.
    for (const char* secret : {"refresh-1", "access-secret", "code-", "eyJ"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(DesktopGoogleSignInTest, FailedSignInsAnswerWithTheReason) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::function<std::string(std::map<std::string, std::string>&)> query;  // of the redirect
    std::string error;
  };
  // Has the same key ID as the provider's key, so the client finds a key for the token and the
  // refusal comes from the signature.
  SigningKey stranger("key-1");
  const auto none = [] {};
  // Issues a code for the request's own challenge, so the exchange succeeds and a failure can only
  // come from the checks on the ID token.
  const auto validCode = [&](auto& f) {
    return "state=" + f["state"] + "&code=" + idp.issueCode(f["code_challenge"]);
  };
  // In the echoing case the code is replaced first, the control character becomes a question mark
  // and the text is then cut to 80 characters. "The code [redacted] was not issued?" has 35, which
  // leaves room for 45 of the 200 letters.
  const std::vector<Case> cases{
      {"cancelled", none, [](auto& f) { return "state=" + f["state"] + "&error=access_denied"; },
       "-5 The sign-in was cancelled"},
      {"expired code", none, [](auto& f) { return "state=" + f["state"] + "&code=expired"; },
       "-1 The authorization code was refused: invalid_grant (Bad Request)"},
      {"provider text echoing the code", none,
       [](auto& f) { return "state=" + f["state"] + "&code=echo-secret-code-123"; },
       "-1 The authorization code was refused: invalid_grant (The code [redacted] was not "
       "issued?" +
           std::string(45, 'x') + ")"},
      {"no code", none, [](auto& f) { return "state=" + f["state"]; },
       "-1 The sign-in answer carries no authorization code"},
      {"forged signature", [&] { idp.signer = &stranger; }, validCode,
       "-1 The ID token was refused: the ID token's signature is not valid"},
      {"other hosted domain",
       [&] {
         client->setHostedDomain("example.org");
         idp.extraClaims = Dictionary{{"hd", "elsewhere.org"}};
       },
       validCode,
       "-1 The ID token was refused: the account is not one of the hosted domain example.org"},
  };
  for (const auto& c : cases) {
    // Runs before the sign-in starts, so that the hosted domain is already set when the request is
    // built.
    c.setup();
    auto fields = startSignIn();
    client->handleURL(std::string(kScheme) + ":/oauth2redirect?" + c.query(fields));
    EXPECT_EQ(errorOf(outcome()), c.error) << c.name;
    // Puts provider and client back to their defaults, so that one case's setup does not reach the
    // next.
    idp.signer = &idp.key;
    idp.extraClaims = Dictionary{};
    client->setHostedDomain(std::nullopt);
  }
  // In the last two cases the provider did hand out a refresh token. Nothing may be stored unless
  // the ID token passes its checks.
  EXPECT_TRUE(secrets->secrets.empty());
  EXPECT_FALSE(logs.containsSubstring("echo-secret"));
  // A second answer to a finished sign-in is not taken.
  EXPECT_FALSE(client->handleURL(std::string(kScheme) + ":/oauth2redirect?state=x&code=y"));
}

// Any page can open the redirect scheme: answers with another state (forged, or stray from
// an earlier sign-in) are ignored, and the sign-in goes on to take the provider's answer.
TEST_F(DesktopGoogleSignInTest, AnswersWithAnotherStateLeaveTheSignInWaiting) {
  auto fields = startSignIn();
  const std::string redirect = std::string(kScheme) + ":/oauth2redirect?";
  // The first answer holds a real code for the right challenge, so its state is the only ground
  // for ignoring it. The last one shows that a stray error cannot cancel the sign-in.
  for (const std::string& query :
       {"state=forged&code=" + idp.issueCode(fields["code_challenge"]),
        std::string("code=no-state"), std::string("state=x&error=access_denied")}) {
    EXPECT_FALSE(client->handleURL(redirect + query)) << query;
  }
  // Gives a wrongly started exchange or report the chance to show itself before the checks.
  loop().runUntilIdle();
  EXPECT_TRUE(delegate->results.empty());
  EXPECT_EQ(delegate->dismissed, 0);
  EXPECT_TRUE(logs.contains(
      "GooglePlus: a sign-in answer that does not belong to the pending sign-in was ignored"));

  EXPECT_TRUE(client->handleURL(redirect + "state=" + fields["state"] +
                                "&code=" + idp.issueCode(fields["code_challenge"])));
  const auto result = outcome();
  EXPECT_TRUE(result.has_value()) << errorOf(result);
  // One exchange in total: the code that came with the forged state was never sent to the
  // provider.
  EXPECT_EQ(idp.tokenRequests.size(), 1u);
}

// After the provider rotates its keys, a token signed with the new key is checked against
// the keys fetched anew.
TEST_F(DesktopGoogleSignInTest, RotatedKeysAreFetchedAgain) {
  // A stored refresh token lets the test obtain fresh ID tokens by restoring, with no redirect to
  // answer.
  secrets->secrets[std::string("google-sign-in:") + kClientID] = "refresh-1";
  client->restorePreviousSignIn();
  // This first restore makes the client fetch the keys while only "key-1" is published; the
  // rotation has an effect to show only after that.
  ASSERT_TRUE(outcome().has_value());
  SigningKey rotated("key-2");
  {
    // Both pointers change under one lock, so no request meets a provider that signs with one key
    // and publishes the other.
    std::lock_guard lock(idp.mutex);
    idp.signer = &rotated;
    idp.published = &rotated;
  }
  client->restorePreviousSignIn();
  const auto result = outcome();
  EXPECT_TRUE(result.has_value()) << errorOf(result);
  std::lock_guard lock(idp.mutex);
  // The provider outlives this test's body while the rotated key does not, so the pointers go back
  // to the provider's own key.
  idp.signer = idp.published = &idp.key;
}

TEST_F(DesktopGoogleSignInTest, RestoringNeedsALiveRefreshToken) {
  client->restorePreviousSignIn();
  EXPECT_EQ(errorOf(outcome()), "-4 There is no earlier sign-in to restore");

  const std::string key = std::string("google-sign-in:") + kClientID;
  // The provider accepts only "refresh-1" and answers any other refresh token with invalid_grant.
  // The client must then drop the entry, or every later restore would repeat the same failure.
  secrets->secrets[key] = "revoked-at-the-provider";
  client->restorePreviousSignIn();
  EXPECT_EQ(errorOf(outcome()),
            "-4 The earlier sign-in has expired or was revoked: invalid_grant (Token has been "
            "expired or revoked.)");
  EXPECT_FALSE(secrets->secrets.contains(key));
}

TEST_F(DesktopGoogleSignInTest, SignOutForgetsAndDisconnectRevokes) {
  const std::string key = std::string("google-sign-in:") + kClientID;
  secrets->secrets[key] = "refresh-1";
  client->signOut();
  EXPECT_FALSE(secrets->secrets.contains(key));
  // Signing out is local: it deletes the stored token and tells the provider nothing.
  EXPECT_TRUE(idp.revoked.empty());

  // Stored again because signing out removed it and disconnect needs a token to revoke.
  secrets->secrets[key] = "refresh-1";
  client->disconnect();
  // The revocation is an HTTP request and no result reaches the delegate for it here, so the log
  // line marks its completion.
  EXPECT_TRUE(
      loop().runUntil([&] { return logs.contains("GooglePlus: the sign-in was revoked"); }));
  EXPECT_EQ(idp.revoked, std::vector<std::string>{"refresh-1"});
  EXPECT_FALSE(secrets->secrets.contains(key));
}

TEST_F(DesktopGoogleSignInTest, ADiscoveryDocumentWithPlainHttpEndpointsIsRefused) {
  // The endpoints name a host other than loopback, unlike those of the other tests, so plain http
  // is not accepted for them.
  idp.server.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        R"({"issuer":"x","authorization_endpoint":"http://idp.example/auth",)"
        R"("token_endpoint":"http://idp.example/token","jwks_uri":"http://idp.example/k"})",
        "application/json");
  });
  // Replaces the discovery address that the fixture passed in; it has to be set before signIn,
  // which starts with that document.
  client->setDiscoveryURL(idp.server.url("/plain"));
  client->signIn();
  EXPECT_EQ(errorOf(outcome()),
            "-1 The identity provider's discovery document names no usable endpoints (https is "
            "required)");
  // The refusal comes before the browser is involved, so the user is not sent to an unencrypted
  // page.
  EXPECT_TRUE(sim().simApplication().openedURLs().empty());
}

}  // namespace
}  // namespace odl::test
