#pragma once
// The Google sign-in client as the sign-in plugin sees it: one shared sign-in object per
// process with its settings (client id, login hint, server client id, hosted domain,
// scopes), interactive and silent sign-in, sign-out, disconnect (revocation) and the
// callback URLs of an ongoing sign-in. The client reports to its delegate: a sign-in
// screen to show or to take away, and the sign-in's outcome. Typed service:
// platform().service<GoogleSignInClient>().

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"

namespace odl {

struct GoogleSignInUser {
  std::string userId;
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
  // The profile picture for a square of the given size in pixels; nothing without one.
  std::function<std::optional<std::string>(unsigned dimension)> imageURL;
  std::string idToken;
  std::string accessToken;
  std::string refreshToken;
  std::optional<std::string> serverAuthCode;
};

// The signed-in user, or an Error in kGoogleSignInErrorDomain whose code is the client's
// (the cancel code -5, ...) and whose message is the description the page receives.
using GoogleSignInResult = Expected<GoogleSignInUser>;

inline constexpr const char* kGoogleSignInErrorDomain = "GoogleSignIn";

// A sign-in screen the client wants shown (on the desktop: the page of the identity
// provider in the system's browser).
class GoogleSignInScreen {
 public:
  virtual ~GoogleSignInScreen() = default;
  virtual void present() = 0;
  virtual void dismiss() = 0;
};

class GoogleSignInDelegate {
 public:
  virtual ~GoogleSignInDelegate() = default;
  virtual void didSignIn(GoogleSignInResult result) = 0;
  virtual void presentSignInScreen(std::shared_ptr<GoogleSignInScreen> screen) = 0;
  virtual void dismissSignInScreen() = 0;
};

class GoogleSignInClient {
 public:
  virtual ~GoogleSignInClient() = default;

  virtual void setClientID(const std::string& clientID) = 0;
  virtual void setLoginHint(const std::optional<std::string>& loginHint) = 0;
  virtual void setServerClientID(const std::optional<std::string>& serverClientID) = 0;
  virtual void setHostedDomain(const std::optional<std::string>& hostedDomain) = 0;
  virtual void setScopes(const std::vector<std::string>& scopes) = 0;
  virtual void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) = 0;

  virtual void signIn() = 0;
  virtual void restorePreviousSignIn() = 0;
  virtual void signOut() = 0;
  virtual void disconnect() = 0;
  // Hands a callback URL of the ongoing sign-in to the client; true when it is the answer to
  // the sign-in (which it ends), false for any other URL (another scheme, no sign-in waiting,
  // a state that is not the sign-in's), which leaves a waiting sign-in waiting.
  virtual bool handleURL(const std::string& url) = 0;
};

}  // namespace odl
