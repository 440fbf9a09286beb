// Sign in with Apple on the desktop against a provider's keys on loopback: the
// authorization page's URL, the answer that comes back through the application's scheme,
// the identity token's signature and claims, answers that do not belong to the waiting
// request, rotated keys, and the settings it needs.

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "../http/LoopbackServer.h"
#include "SigningKey.h"
#include "base/Log.h"
#include "platform/accounts/DesktopAppleIDAuthorization.h"
#include "platform/accounts/OAuth.h"
#include "support/TestSupport.h"

namespace odl::test {
namespace {

// Runs the desktop client through whole sign-ins with no real browser or provider: a loopback
// server publishes the keys and the tests write the provider's answers themselves. A test starts a
// request, reads state, nonce and client ID from the URL the simulated application was asked to
// open, signs claims built from them and hands the answer to handleURL. The outcome arrives
// through a callback that queues it, and the run loop has to turn before it can be read. Helpers
// take the oldest queued result, so one request must be finished before the next begins.
constexpr const char* kServicesID = "com.example.app.web";
// Ends in the question mark so that a test only has to append the encoded fields. The scheme is
// the one declared in the fixture's Info.plist.
constexpr const char* kAnswerURL = "com.example.app:/apple-sign-in?";

// Publishes the provider's keys and counts the requests for them.
class KeysEndpoint {
 public:
  // The route is registered before the server starts. The handler reaches the key and the counter
  // through this, and both already hold their initial values because member initialisers run
  // before the constructor body.
  KeysEndpoint() {
    server.server().Get("/auth/keys", [this](const httplib::Request&, httplib::Response& res) {
      // Requests are handled on the server's threads while the test thread publishes keys and
      // reads the counter, so both sides take this mutex.
      std::lock_guard lock(mutex);
      ++requests;
      res.set_content(toJson(Value(Dictionary{{"keys", Array{published->jwk()}}})).value_or("{}"),
                      "application/json");
    });
    server.start();
  }
  // Keeps the pointer and makes no copy, so the key must outlive every request for the keys that
  // may still arrive. It replaces the whole published set: the previous key is no longer offered.
  void publish(const SigningKey* key) {
    std::lock_guard lock(mutex);
    published = key;
  }
  int keyRequests() {
    std::lock_guard lock(mutex);
    return requests;
  }

  LoopbackServer server;
  SigningKey key{"apple-1"};

 private:
  std::mutex mutex;
  const SigningKey* published = &key;
  int requests = 0;
};

// Flattens a result into one comparable line: the code, the description, and the failure reason,
// or "-" where that is empty. A cancelled sign-in gives "1001 The sign-in was cancelled: -", so a
// test checks all three parts at once.
std::string errorText(const AppleIDAuthorizationResult& result) {
  if (result) return "signed in";
  const auto texts = appleAuthorizationTexts(result.error());
  return std::to_string(result.error().code) + " " + texts.description + ": " +
         (texts.failureReason.empty() ? "-" : texts.failureReason);
}

class DesktopAppleIDAuthorizationTest : public SimTest {
 protected:
  DesktopAppleIDAuthorizationTest() {
    writeAppFile("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.app</string>
<key>CFBundleURLTypes</key><array><dict>
<key>CFBundleURLName</key><string>app</string>
<key>CFBundleURLSchemes</key><array><string>com.example.app</string></array>
</dict></array></dict></plist>)");
    // The base class has already installed a platform by now, so the new Info.plist takes effect
    // only after this call. The client is created afterwards and therefore meets the platform that
    // knows the scheme.
    reinstall();
    client = std::make_shared<DesktopAppleIDAuthorization>(settings());
  }

  // The fields are positional: client ID, redirect URI, authorization URL, keys URL. The last two
  // point at the loopback server, which is accepted over plain http because of its host.
  AppleSignInSettings settings() {
    return {kServicesID, "https://example.com/apple-callback",
            provider.server.url("/auth/authorize"), provider.server.url("/auth/keys")};
  }

  // Starts a request; the fields of the authorization page's URL the browser opened.
  std::map<std::string, std::string> start(const std::vector<AppleIDScope>& scopes = {
                                               AppleIDScope::FullName, AppleIDScope::Email}) {
    // Counted first so that the check below proves this request opened exactly one page, whatever
    // earlier requests in the same test opened. The loop is not run in between: the page must be
    // opened before performRequest returns.
    const std::size_t before = sim().simApplication().openedURLs().size();
    client->performRequest(scopes, [this](AppleIDAuthorizationResult result) {
      results.push_back(std::move(result));
    });
    EXPECT_EQ(sim().simApplication().openedURLs().size(), before + 1);
    const std::string url = sim().simApplication().openedURLs().back();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(url.rfind(provider.server.url("/auth/authorize?"), 0), 0u) << url;
    return oauth::parseForm(url.substr(url.find('?') + 1));
  }

  // The claims the provider signs for the request's fields.
  Dictionary claims(std::map<std::string, std::string>& fields, const std::string& code) {
    // One reading of the clock serves both times, so the token is valid for exactly 600 seconds
    // from its issue. Client ID and nonce are copied from the request and c_hash is computed from
    // the code, which ties the token to this one sign-in; a test that wants a refusal changes one
    // of them.
    const auto now = oauth::secondsSinceEpoch();
    return Dictionary{{"iss", provider.server.url("")},
                      {"aud", fields["client_id"]},
                      {"sub", "001234.abcdef"},
                      {"email", "token@privaterelay.appleid.com"},
                      {"nonce", fields["nonce"]},
                      {"c_hash", oauth::codeHash(code)},
                      {"real_user_status", 2},
                      {"iat", now},
                      {"exp", now + 600}};
  }

  static std::string query(const std::map<std::string, std::string>& fields) {
    return oauth::formEncode(fields);
  }

  // Waits for a result and removes it from the queue, so that the next call sees the next sign-in.
  // If none comes, the expectation fails and an error with code 0 is returned instead of reading
  // the front of an empty vector.
  AppleIDAuthorizationResult outcome() {
    EXPECT_TRUE(loop().runUntil([&] { return !results.empty(); }));
    if (results.empty()) return fail(appleAuthorizationError(0, "no outcome"));
    auto result = results.front();
    results.erase(results.begin());
    return result;
  }

  KeysEndpoint provider;
  std::shared_ptr<DesktopAppleIDAuthorization> client;
  std::vector<AppleIDAuthorizationResult> results;
  LogCapture logs;
};

TEST_F(DesktopAppleIDAuthorizationTest,
       TheAuthorizationPageAsksForTheScopesWithAFreshStateAndNonce) {
  // Email is asked for twice: the scope below must name it once, and in the order of first
  // mention, "email name".
  auto first = start({AppleIDScope::Email, AppleIDScope::FullName, AppleIDScope::Email});
  EXPECT_EQ(first["response_type"], "code id_token");
  EXPECT_EQ(first["client_id"], kServicesID);
  EXPECT_EQ(first["redirect_uri"], "https://example.com/apple-callback");
  EXPECT_EQ(first["scope"], "email name");
  EXPECT_EQ(first["response_mode"], "form_post");
  EXPECT_GE(first["state"].size(), 32u);
  // 64 lowercase hex digits stand for 256 bits, the length of a SHA-256 digest.
  EXPECT_EQ(first["nonce"].size(), 64u);
  EXPECT_EQ(first["nonce"].find_first_not_of("0123456789abcdef"), std::string::npos);

  // Without scopes the provider answers in the fragment.
  auto second = start({});
  EXPECT_EQ(second["response_mode"], "fragment");
  EXPECT_FALSE(second.contains("scope"));
  EXPECT_NE(second["state"], first["state"]);
  EXPECT_NE(second["nonce"], first["nonce"]);
}

TEST_F(DesktopAppleIDAuthorizationTest, TheCheckedAnswerCompletesWithTheCredential) {
  auto fields = start();
  // The text is distinctive so that the log check at the end of the test can search for a piece of
  // it.
  const std::string code = "c0de-secret.0.abc";
  const std::string token = provider.key.sign(claims(fields, code));
  // This e-mail address differs from the one in the token's claims, so the result shows which
  // source wins when both are present.
  const std::string user =
      R"({"name":{"firstName":"Ada","lastName":"Lovelace"},"email":"ada@privaterelay.appleid.com"})";
  EXPECT_TRUE(client->handleURL(
      kAnswerURL +
      query({{"state", fields["state"]}, {"code", code}, {"id_token", token}, {"user", user}})));
  const auto result = outcome();
  ASSERT_TRUE(result.has_value()) << errorText(result);
  const auto& credential = result.value();
  EXPECT_EQ(credential.user, "001234.abcdef");
  EXPECT_EQ(credential.email, "ada@privaterelay.appleid.com");
  ASSERT_TRUE(credential.fullName);
  EXPECT_EQ(credential.fullName->components.givenName, "Ada");
  EXPECT_EQ(credential.fullName->components.familyName, "Lovelace");
  EXPECT_FALSE(credential.state);
  EXPECT_EQ(credential.identityToken, Bytes(token.begin(), token.end()));
  EXPECT_EQ(credential.authorizationCode, Bytes(code.begin(), code.end()));
  EXPECT_EQ(credential.realUserStatus, 2);

  // A later sign-in carries no "user": the e-mail address comes from the token, no name.
  fields = start({});
  // The same answer with two slashes after the scheme, where the action stands in the host's
  // place, has to be recognised too.
  EXPECT_TRUE(client->handleURL(std::string("com.example.app://apple-sign-in?") +
                                query({{"state", fields["state"]},
                                       {"code", code},
                                       {"id_token", provider.key.sign(claims(fields, code))}})));
  const auto later = outcome();
  ASSERT_TRUE(later.has_value()) << errorText(later);
  EXPECT_EQ(later.value().email, "token@privaterelay.appleid.com");
  EXPECT_FALSE(later.value().fullName);

  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("c0de"), std::string::npos) << line;
    // A signed token starts with the base64url form of its JSON header, and a header beginning
    // with a brace and a quote encodes to these three letters. Finding them in a log line would
    // mean a token was written there.
    EXPECT_EQ(line.find("eyJ"), std::string::npos) << line;
  }
}

TEST_F(DesktopAppleIDAuthorizationTest, FailedSignInsCompleteWithTheErrors) {
  // Shares its key ID with the provider's key but not the key itself. The client therefore finds a
  // published key for the token and fails at the signature, not at the search for a key.
  SigningKey stranger("apple-1");
  struct Case {
    const char* name;
    // The answer's fields for the request's fields (state added).
    std::function<std::map<std::string, std::string>(std::map<std::string, std::string>&)> answer;
    std::string error;
  };
  const std::string code = "code-1";
  const auto signedWith = [&](const SigningKey& key, auto change) {
    // The change is captured by copy because it is a parameter that ends when signedWith returns.
    // The key is captured by reference and names an object that lives through the whole test.
    return [&, change](std::map<std::string, std::string>& f) {
      Dictionary c = claims(f, code);
      change(c);
      return std::map<std::string, std::string>{{"code", code}, {"id_token", key.sign(c)}};
    };
  };
  const auto same = [](Dictionary&) {};
  // Each token case departs from a valid answer in one point only, so the expected text identifies
  // the check that refused it. In the "refused" case the two control characters after the
  // provider's error come out as two question marks.
  const std::vector<Case> cases{
      {"cancelled",
       [](auto&) {
         return std::map<std::string, std::string>{{"error", "user_cancelled_authorize"}};
       },
       "1001 The sign-in was cancelled: -"},
      {"refused",
       [](auto&) {
         return std::map<std::string, std::string>{{"error", "invalid_client\x01\n"}};
       },
       "1004 The provider refused the sign-in: invalid_client??"},
      {"no token",
       [&](auto&) {
         return std::map<std::string, std::string>{{"code", code}};
       },
       "1002 The sign-in answer is incomplete: it needs an authorization code and an identity "
       "token"},
      {"not a token",
       [&](auto&) {
         return std::map<std::string, std::string>{{"code", code}, {"id_token", "abc"}};
       },
       "1002 The identity token was refused: it is not a signed token"},
      {"signed with another key", signedWith(stranger, same),
       "1002 The identity token was refused: the ID token's signature is not valid"},
      {"another issuer",
       signedWith(provider.key, [](Dictionary& c) { c.set("iss", "https://appleid.apple.com"); }),
       "1002 The identity token was refused: it was issued by another provider"},
      {"another audience",
       signedWith(provider.key, [](Dictionary& c) { c.set("aud", "com.other.web"); }),
       "1002 The identity token was refused: it was issued to another client"},
      {"expired",
       signedWith(provider.key,
                  [](Dictionary& c) { c.set("exp", oauth::secondsSinceEpoch() - 60); }),
       "1002 The identity token was refused: it has expired"},
      {"another nonce",
       signedWith(provider.key,
                  [](Dictionary& c) { c.set("nonce", oauth::sha256Hex("replayed")); }),
       "1002 The identity token was refused: it was issued for another sign-in"},
      {"another code",
       signedWith(provider.key, [](Dictionary& c) { c.set("c_hash", oauth::codeHash("other")); }),
       "1002 The identity token was refused: it was issued with another authorization code"},
  };
  for (const auto& c : cases) {
    auto fields = start();
    auto answer = c.answer(fields);
    // Added last and for every case, so the answer belongs to the waiting request. That is why
    // handleURL returns true even here: it says that the answer was taken, not that the sign-in
    // succeeded.
    answer["state"] = fields["state"];
    EXPECT_TRUE(client->handleURL(kAnswerURL + query(answer))) << c.name;
    EXPECT_EQ(errorText(outcome()), c.error) << c.name;
  }
}

// Any page can open the application's scheme: an answer with another state, or one that
// arrives when no request waits, is ignored, and the waiting request takes its own answer.
TEST_F(DesktopAppleIDAuthorizationTest, AnswersThatAreNotTheRequestsLeaveItWaiting) {
  auto fields = start();
  const std::string code = "code-2";
  // The token is genuine, so the strays that carry it can be turned away only for their state.
  const std::string token = provider.key.sign(claims(fields, code));
  // The first three have the right address but a wrong or absent state. The last three carry the
  // right state but differ in the scheme, by one letter in the path, or by a host in front of it.
  const std::vector<std::string> strays{
      kAnswerURL + query({{"state", "forged"}, {"code", code}, {"id_token", token}}),
      kAnswerURL + query({{"code", code}, {"id_token", token}}),
      kAnswerURL + query({{"state", "forged"}, {"error", "user_cancelled_authorize"}}),
      "otherapp:/apple-sign-in?" + query({{"state", fields["state"]}, {"code", code}}),
      "com.example.app:/apple-sign-inx?" + query({{"state", fields["state"]}, {"code", code}}),
      "com.example.app://open/apple-sign-in?" + query({{"state", fields["state"]}}),
  };
  for (const auto& url : strays) EXPECT_FALSE(client->handleURL(url)) << url;
  // Lets any queued work finish first, so that an outcome reported late would be seen by the next
  // check.
  loop().runUntilIdle();
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(logs.contains(
      "SignInWithApple: an answer that does not belong to the pending sign-in was ignored"));

  const std::string answer =
      kAnswerURL + query({{"state", fields["state"]}, {"code", code}, {"id_token", token}});
  EXPECT_TRUE(client->handleURL(answer));
  const auto result = outcome();
  EXPECT_TRUE(result.has_value()) << errorText(result);
  EXPECT_FALSE(client->handleURL(answer));  // once only
}

TEST_F(DesktopAppleIDAuthorizationTest, RotatedKeysAreFetchedAgain) {
  // Performs one complete sign-in with the given key and returns its text; the callers compare
  // that and the number of key requests.
  const auto signIn = [&](const SigningKey& key) {
    auto fields = start();
    client->handleURL(kAnswerURL + query({{"state", fields["state"]},
                                          {"code", "c"},
                                          {"id_token", key.sign(claims(fields, "c"))}}));
    return errorText(outcome());
  };
  EXPECT_EQ(signIn(provider.key), "signed in");
  EXPECT_EQ(signIn(provider.key), "signed in");
  // Two sign-ins, one request: the second token was checked against the keys fetched for the
  // first.
  EXPECT_EQ(provider.keyRequests(), 1);

  SigningKey rotated("apple-2");
  provider.publish(&rotated);
  // The kept keys hold no "apple-2", so the client asks again and finds it, which makes two
  // requests.
  EXPECT_EQ(signIn(rotated), "signed in");
  EXPECT_EQ(provider.keyRequests(), 2);

  SigningKey unpublished("apple-3");
  EXPECT_EQ(signIn(unpublished),
            "1002 The identity token was refused: the provider publishes no key for the ID token");
  // An unknown key ID costs one more request, the third, and then the sign-in is refused; the
  // client does not keep asking.
  EXPECT_EQ(provider.keyRequests(), 3);
}

TEST_F(DesktopAppleIDAuthorizationTest, TheSettingsItNeeds) {
  struct Case {
    std::function<void(AppleSignInSettings&)> change;
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases{
      {[](auto&) {}, std::nullopt},
      {[](auto& s) {
         // Only the first two fields are given, so both URLs take their defaults, which are
         // checked after the loop.
         s = AppleSignInSettings{kServicesID, "https://example.com/cb"};
       },
       std::nullopt},
      {[](auto& s) { s.clientID.clear(); },
       "the preference AppleSignInClientID (the application's Services ID) is not set"},
      {[](auto& s) { s.redirectURI.clear(); }, "the preference AppleSignInRedirectURI is not set"},
      {[](auto& s) { s.redirectURI = "http://example.com/cb"; },
       "the preference AppleSignInRedirectURI is not an https URL (plain http only on 127.0.0.1 "
       "or localhost)"},
      {[](auto& s) { s.authorizationURL = "http://appleid.example/auth"; },
       "the preference AppleSignInAuthorizationURL is not an https URL (plain http only on "
       "127.0.0.1 or localhost)"},
      {[](auto& s) { s.keysURL = "file:///etc/keys"; },
       "the preference AppleSignInKeysURL is not an https URL (plain http only on 127.0.0.1 or "
       "localhost)"},
  };
  for (const auto& c : cases) {
    // Starts from the complete settings each time, so that a case shows the effect of its own
    // change alone.
    AppleSignInSettings changed = settings();
    c.change(changed);
    client->configure(changed);
    EXPECT_EQ(client->unavailableReason(), c.reason);
  }
  EXPECT_EQ(AppleSignInSettings{}.authorizationURL, "https://appleid.apple.com/auth/authorize");
  EXPECT_EQ(AppleSignInSettings{}.keysURL, "https://appleid.apple.com/auth/keys");

  // The last case left an unusable keys URL in the client, so working settings are put back before
  // a sign-in is started.
  client->configure(settings());
  sim().simApplication().setOpenURLResult(false);
  // The simulated application records the URL even when it reports failure, so the checks inside
  // start still hold. The request then ends by itself, without an answer.
  start();
  EXPECT_EQ(errorText(outcome()), "1004 The browser could not be opened for the sign-in: -");
}

}  // namespace
}  // namespace odl::test
