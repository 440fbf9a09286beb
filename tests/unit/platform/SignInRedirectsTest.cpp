// Which URLs opened into the application are the answers of sign-ins in the system's
// browser (kept from the page, taken by the sign-in clients).

#include <gtest/gtest.h>

#include "platform/SignInRedirects.h"

namespace odl::test {
namespace {

// Wraps the given types as an Info.plist would hold them, so each test states just its schemes.
Dictionary infoWithURLTypes(Array types) {
  return Dictionary{{"CFBundleURLTypes", std::move(types)}};
}

TEST(SignInRedirectsTest, AnswersAreRecognizedByTheirSchemeAndPath) {
  // The first type holds the Google scheme and the second two schemes of the application, either
  // of which may carry an Apple answer.
  const Dictionary info = infoWithURLTypes(
      {Dictionary{{"CFBundleURLName", "REVERSED_CLIENT_ID"},
                  {"CFBundleURLSchemes", Array{"com.googleusercontent.apps.1-a"}}},
       Dictionary{{"CFBundleURLName", "app"}, {"CFBundleURLSchemes", Array{"first", "MyApp"}}}});
  struct Case {
    const char* url;
    // What each recognizer should say; no row expects both.
    bool google, apple;
  };
  const std::vector<Case> cases{
      {"com.googleusercontent.apps.1-a:/oauth2redirect?code=c&state=s", true, false},
      {"COM.googleusercontent.apps.1-a:anything", true, false},
      {"com.googleusercontent.apps.1-b:/oauth2redirect?code=c", false, false},
      {"myapp:/apple-sign-in?code=c&state=s", false, true},
      {"myapp://apple-sign-in?code=c", false, true},
      {"MYAPP:apple-sign-in#state=s", false, true},
      {"first:/apple-sign-in/", false, true},
      {"myapp:/apple-sign-in", false, true},
      {"myapp:///apple-sign-in?code=c", false, false},
      {"myapp:/apple-sign-inx?code=c", false, false},
      {"myapp://host/apple-sign-in?code=c", false, false},
      {"other:/apple-sign-in?code=c", false, false},
      {"apple-sign-in?code=c", false, false},
      {":/apple-sign-in", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isGoogleSignInAnswer(c.url, info), c.google) << c.url;
    EXPECT_EQ(isAppleSignInAnswer(c.url, info), c.apple) << c.url;
    // The combined check must agree with the two single ones on every row, so that no answer is
    // kept from the page without a client to take it.
    EXPECT_EQ(isSignInAnswer(c.url, info), c.google || c.apple) << c.url;
  }
  // Without URL types nothing is a sign-in answer.
  EXPECT_FALSE(isSignInAnswer("myapp:/apple-sign-in?code=c", Dictionary{}));
  EXPECT_EQ(reversedClientIdScheme(info), "com.googleusercontent.apps.1-a");
}

}  // namespace
}  // namespace odl::test
