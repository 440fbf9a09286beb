// The Apple sign-in plugin over the simulated Apple ID authorization: scopes, the
// credential and error dictionaries, and the platform without Apple ID.

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/sim/SimAppleIDAuthorization.h"
#include "plugins/signin/SignInWithApple.h"
#include "support/PluginTestSupport.h"

namespace odl::test {
namespace {

// Copies the characters without a terminating zero, as tokens arrive as raw bytes with a length.
Bytes bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Email, state and full name stay unset, so this is both the minimal credential and the base for
// the full and the broken one.
AppleIDCredential credential() {
  AppleIDCredential c;
  c.user = "001234.abcd";
  c.identityToken = bytes("eyJ.token");
  c.authorizationCode = bytes("c0de");
  return c;
}

// The log capture is a member, so it is already running when the constructor body creates the
// plugin, and it covers the whole test.
class SignInWithAppleTest : public PluginTest<SignInWithApple> {
 protected:
  SignInWithAppleTest() : PluginTest("SignInWithApple") {
    authorization = installSimAppleIDAuthorization(sim());
    createPlugin();
  }
  // Plays the platform's side: finishes the authorization and expects exactly one answer. With no
  // answer it returns a default result, so the test reports failed expectations instead of
  // indexing an empty vector.
  ODLPluginResult completeWith(AppleIDAuthorizationResult result) {
    EXPECT_TRUE(authorization->complete(std::move(result)));
    auto answers = recorder->takeAnswers();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? ODLPluginResult() : *answers[0].result;
  }

  std::shared_ptr<SimAppleIDAuthorization> authorization;
  LogCapture logs;
};

TEST_F(SignInWithAppleTest, ScopesAreConvertedInOrder) {
  // In the page's numbering 1 is the email and 0 the full name. The unknown 7 is dropped without
  // an error, and the order given is kept, so the request holds Email, then FullName.
  EXPECT_TRUE(run("signin", {Dictionary{{"requestedScopes", Array{1, 0, 7}}}}).empty());
  EXPECT_TRUE(run("signin", {Dictionary{}}).empty());
  EXPECT_TRUE(run("signin", {}).empty());
  ASSERT_EQ(authorization->requests().size(), 3u);
  EXPECT_EQ(authorization->requests()[0],
            (std::vector<AppleIDScope>{AppleIDScope::Email, AppleIDScope::FullName}));
  // Options without requestedScopes still start a request, just with no scopes.
  EXPECT_TRUE(authorization->requests()[1].empty());
  EXPECT_TRUE(logs.contains("SignInWithApple signin()"));
}

TEST_F(SignInWithAppleTest, CredentialDictionary) {
  // Both calls leave a request open. The single completion below is answered to "Second" alone.
  run("signin", {}, "First");
  run("signin", {}, "Second");
  AppleIDCredential full = credential();
  full.email = "ada@privaterelay.example";
  full.state = "st";
  PersonNameComponents name;
  name.givenName = "Ada";
  name.familyName = "Lovelace";
  PersonNameComponents phonetic;
  phonetic.givenName = "AY-duh";
  full.fullName = AppleIDFullName{name, phonetic};
  // The comma operator makes sure the authorization completes before the answers are collected;
  // the variable gets the collected answers.
  auto answers = (authorization->complete(full), recorder->takeAnswers());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].callbackId, "Second");
  EXPECT_FALSE(answers[0].result->keepCallback());
  // Name parts that were not set turn into empty strings, so all six keys are present. The
  // phonetic name is nested inside the full name and has no phoneticRepresentation of its own.
  const Dictionary phoneticDictionary{{"namePrefix", ""}, {"givenName", "AY-duh"},
                                      {"middleName", ""}, {"familyName", ""},
                                      {"nameSuffix", ""}, {"nickname", ""}};
  EXPECT_EQ(
      answers[0].result->message(),
      Value(Dictionary{{"user", "001234.abcd"},
                       {"state", "st"},
                       {"fullName", Dictionary{{"namePrefix", ""},
                                               {"givenName", "Ada"},
                                               {"middleName", ""},
                                               {"familyName", "Lovelace"},
                                               {"nameSuffix", ""},
                                               {"nickname", ""},
                                               {"phoneticRepresentation", phoneticDictionary}}},
                       {"email", "ada@privaterelay.example"},
                       {"identityToken", "eyJ.token"},
                       {"authorizationCode", "c0de"}}));

  // With no name at all, fullName is an empty dictionary, not one with six blank parts. The
  // missing email and state become empty strings.
  const auto bare = completeWith(credential());
  EXPECT_EQ(bare.status(), ODLCommandStatus_OK);
  EXPECT_EQ(*bare.message()->get("fullName"), Value(Dictionary{}));
  EXPECT_EQ(*bare.message()->get("email"), Value(""));
  EXPECT_EQ(*bare.message()->get("state"), Value(""));
}

TEST_F(SignInWithAppleTest, ErrorDictionaries) {
  struct Case {
    Error error;
    Dictionary expected;
  };
  // The code travels as text: the cancel error gives "1001", while code 0 gives an empty string
  // instead of "0". A missing failure reason is also an empty string.
  const std::vector<Case> cases{
      {appleAuthorizationError(kAppleAuthorizationErrorCanceled,
                               "The operation couldn't be completed.", "Canceled"),
       {{"error", "ASAUTHORIZATION_ERROR"},
        {"code", "1001"},
        {"localizedDescription", "The operation couldn't be completed."},
        {"localizedFailureReason", "Canceled"}}},
      {appleAuthorizationError(0, ""),
       {{"error", "ASAUTHORIZATION_ERROR"},
        {"code", ""},
        {"localizedDescription", ""},
        {"localizedFailureReason", ""}}},
  };
  for (const auto& c : cases) {
    run("signin", {});
    const auto answer = completeWith(fail(c.error));
    EXPECT_EQ(answer.status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(answer.message(), Value(c.expected));
  }
  EXPECT_TRUE(logs.contains(" error => The operation couldn't be completed. "));

  AppleIDCredential broken = credential();
  // The byte 0xff never occurs in UTF-8, so this token cannot be turned into text. The page then
  // gets an authorization error even though the authorization itself delivered a credential.
  broken.identityToken = Bytes{0xff, 0xfe};
  run("signin", {});
  const auto answer = completeWith(broken);
  EXPECT_EQ(answer.status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(*answer.message()->get("error"), Value("ASAUTHORIZATION_ERROR"));
}

// The answer of a sign-in in the system's browser arrives as a URL opened into the
// application: the plugin hands every such URL to the authorization.
TEST_F(SignInWithAppleTest, OpenedURLsReachTheAuthorization) {
  run("signin", {});
  // The URL does not use a sign-in scheme, and the plugin applies no filter of its own. Deciding
  // whether the URL belongs to the pending request is left to the authorization, which must
  // receive the string unchanged.
  sim().notificationCenter().post(ODLPluginHandleOpenURLWithAppSourceAndAnnotationNotification,
                                  nullptr,
                                  Value(Dictionary{{"url", "myapp:/apple-sign-in?state=s"}}));
  EXPECT_EQ(authorization->handledURLs(), std::vector<std::string>{"myapp:/apple-sign-in?state=s"});
}

TEST_F(SignInWithAppleTest, WithoutAppleIDThePluginErrorIsAnswered) {
  const Dictionary pluginError{{"error", "PLUGIN_ERROR"},
                               {"code", ""},
                               {"localizedDescription", ""},
                               {"localizedFailureReason", ""}};
  // The reason given here ends up in the log only. The page sees PLUGIN_ERROR with the other three
  // fields blank.
  authorization->setUnavailable("Apple ID needs the application's private key");
  EXPECT_EQ(runOne("signin", {}).message(), Value(pluginError));
  EXPECT_TRUE(logs.contains(
      "SignInWithApple signin() ignored because Apple ID needs the application's private key"));
  // Removing the service altogether must look the same to the page as a service that is
  // unavailable. The fixture still holds the simulated object, so the last line can check that
  // neither attempt made a request.
  sim().provide<AppleIDAuthorization>(nullptr);
  EXPECT_EQ(runOne("signin", {}).message(), Value(pluginError));
  EXPECT_TRUE(authorization->requests().empty());
}

}  // namespace
}  // namespace odl::test
