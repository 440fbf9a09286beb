#pragma once
// The Google sign-in client of the desktop: OAuth 2.0 authorization code with PKCE in the
// system's browser (opened through the application's URL opener), the answer coming back
// as a URL of the reversed client-id scheme that open-URL forwarding hands to handleURL.
// The endpoints come from the provider's OpenID discovery document (its URL a setting),
// the ID token's signature is checked against the provider's published keys, and its
// claims make the user record. Refresh tokens live only in the desktop's secret service
// (SecretStore); restorePreviousSignIn uses the stored one, signOut forgets it, disconnect
// revokes it at the provider first. Neither a code nor a token ever reaches a log line.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "platform/GoogleSignIn.h"

namespace odl {

class ProviderClient;

inline constexpr const char* kGoogleDiscoveryURL =
    "https://accounts.google.com/.well-known/openid-configuration";

// The sign-in client's error codes.
enum GoogleSignInErrorCode {
  GoogleSignInErrorUnknown = -1,
  GoogleSignInErrorKeychain = -2,
  GoogleSignInErrorHasNoAuthInKeychain = -4,
  GoogleSignInErrorCanceled = -5,
};

class DesktopGoogleSignIn : public GoogleSignInClient,
                            public std::enable_shared_from_this<DesktopGoogleSignIn> {
 public:
  explicit DesktopGoogleSignIn(std::string discoveryURL = kGoogleDiscoveryURL);
  ~DesktopGoogleSignIn() override;

  void setDiscoveryURL(std::string discoveryURL);

  void setClientID(const std::string& clientID) override;
  void setLoginHint(const std::optional<std::string>& loginHint) override;
  void setServerClientID(const std::optional<std::string>& serverClientID) override;
  void setHostedDomain(const std::optional<std::string>& hostedDomain) override;
  void setScopes(const std::vector<std::string>& scopes) override;
  void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) override;
  void signIn() override;
  void restorePreviousSignIn() override;
  void signOut() override;
  void disconnect() override;
  bool handleURL(const std::string& url) override;

  // The scheme answers come back on: the client id's components in reverse order.
  std::string redirectScheme() const;

 private:
  struct Provider {
    std::string issuer, authorization, token, revocation, jwks;
  };
  // The settings one sign-in started with, and its secrets.
  struct Attempt {
    std::string state, verifier, redirectURI, clientID;
    std::optional<std::string> serverClientID, hostedDomain;
  };
  using Reply = std::function<void(Dictionary body)>;
  using Failed = std::function<void(Error error)>;

  void withProvider(std::function<void(const Provider&)> ready);
  void startBrowserSignIn(const Provider& provider);
  void exchangeCode(const std::string& code, const Attempt& attempt);
  void refresh(const std::string& refreshToken);
  // Checks the ID token of a token answer and reports the signed-in user.
  void finishWithTokens(Dictionary tokens, std::string clientID,
                        std::optional<std::string> hostedDomain,
                        std::optional<std::string> knownRefreshToken);
  void withKeys(const std::optional<std::string>& keyId,
                std::function<void(const Dictionary& jwks)> ready);
  void postForm(const std::string& url, const std::map<std::string, std::string>& fields,
                Reply reply, Failed failed);
  void getJson(const std::string& url, Reply reply, Failed failed);
  ProviderClient& provider();
  void keepRefreshToken(const std::string& refreshToken);
  void finish(GoogleSignInResult result);
  void fail(std::int64_t code, std::string description);
  std::string secretKey() const;
  void forgetStoredSignIn();

  std::string discoveryURL_;
  std::string clientID_;
  std::optional<std::string> loginHint_, serverClientID_, hostedDomain_;
  std::vector<std::string> scopes_;
  std::weak_ptr<GoogleSignInDelegate> delegate_;
  std::optional<Provider> provider_;
  std::unique_ptr<ProviderClient> providerClient_;
  std::optional<Attempt> attempt_;
  std::optional<GoogleSignInUser> user_;
};

}  // namespace odl
