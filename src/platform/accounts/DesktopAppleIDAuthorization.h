#pragma once
// Sign in with Apple on the desktop: the authorization runs in the system's browser, and
// the part that needs the developer's private key (exchanging the authorization code for
// tokens) stays on the developer's server, as with the phone's own flow.
//
// A request opens the provider's authorization page (the application's Services ID as
// client id, response type "code id_token", the scopes asked for, response mode
// "form_post" when a scope is asked for and "fragment" otherwise, a fresh state and the
// SHA-256 of a fresh random nonce). The provider sends its answer to the developer's https
// redirect page, which hands code, id_token, state and (the first time) user on to the
// application as SCHEME:/apple-sign-in?... (platform/SignInRedirects.h); open-URL
// forwarding brings that URL to handleURL. An answer whose state is not the waiting
// request's is ignored and the request goes on waiting. The identity token's RS256
// signature is checked against the provider's published keys (fetched again for an
// unknown key id), and its issuer, audience, expiry, nonce and code hash, before the
// credential completes the request. Neither the code nor the token reaches a log line.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppleIDAuthorization.h"
#include "platform/accounts/OAuth.h"

namespace odl {

class ProviderClient;

inline constexpr const char* kAppleAuthorizationURL = "https://appleid.apple.com/auth/authorize";
inline constexpr const char* kAppleKeysURL = "https://appleid.apple.com/auth/keys";

// The application's settings (config.xml's AppleSignIn... preferences).
struct AppleSignInSettings {
  std::string clientID;     // the Services ID
  std::string redirectURI;  // the developer's https page the provider answers to
  std::string authorizationURL = kAppleAuthorizationURL;
  std::string keysURL = kAppleKeysURL;
};

class DesktopAppleIDAuthorization
    : public AppleIDAuthorization,
      public std::enable_shared_from_this<DesktopAppleIDAuthorization> {
 public:
  explicit DesktopAppleIDAuthorization(AppleSignInSettings settings = {});
  ~DesktopAppleIDAuthorization() override;

  void configure(AppleSignInSettings settings);

  std::optional<std::string> unavailableReason() const override;
  void performRequest(const std::vector<AppleIDScope>& scopes,
                      std::function<void(AppleIDAuthorizationResult)> completion) override;
  bool handleURL(const std::string& url) override;

  // The authorization page's URL for a request (what the browser opens).
  static std::string authorizationPageURL(const AppleSignInSettings& settings,
                                          const std::vector<AppleIDScope>& scopes,
                                          const std::string& state, const std::string& nonce);

 private:
  using Completion = std::function<void(AppleIDAuthorizationResult)>;
  struct Request {
    std::string state;
    std::string nonce;  // the hashed nonce sent to the provider, which the token must carry
    AppleSignInSettings settings;
    Completion completion;
  };
  struct Answer {
    std::string code, identityToken;
    std::optional<std::string> user;
  };

  void checkIdentityToken(Request request, Answer answer, oauth::IdToken token);
  void finishWithToken(const Request& request, const Answer& answer, const oauth::IdToken& token,
                       const Dictionary& jwks);
  ProviderClient& provider();

  AppleSignInSettings settings_;
  std::optional<Request> waiting_;
  std::unique_ptr<ProviderClient> provider_;
};

}  // namespace odl
