#pragma once
// The Google sign-in plugin: finds the application's OAuth client id in its URL-type
// registration, configures the shared sign-in client from the page's options, answers the
// sign-in's outcome as one dictionary, and hands callback URLs of an ongoing sign-in to the
// client.

#include <memory>
#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"
#include "platform/GoogleSignIn.h"

namespace odl {

class GooglePlus : public ODLPlugin, public GoogleSignInDelegate {
 public:
  GooglePlus();

  void pluginInitialize() override;
  void handleOpenURLWithApplicationSourceAndAnnotation(const Notification& notification) override;

  void isAvailable(const ODLInvokedUrlCommand& command);
  void login(const ODLInvokedUrlCommand& command);
  void trySilentLogin(const ODLInvokedUrlCommand& command);
  void logout(const ODLInvokedUrlCommand& command);
  void disconnect(const ODLInvokedUrlCommand& command);

  // GoogleSignInDelegate
  void didSignIn(GoogleSignInResult result) override;
  void presentSignInScreen(std::shared_ptr<GoogleSignInScreen> screen) override;
  void dismissSignInScreen() override;

  // The URL scheme registered under the name "REVERSED_CLIENT_ID" in the application's
  // URL types, or nothing.
  static std::optional<std::string> getreversedClientId(const Dictionary& infoDictionary);
  // The scheme's dot-separated components in reverse order.
  static std::string reverseUrlScheme(const std::string& scheme);
  // The success dictionary for a signed-in user.
  static Dictionary successDictionary(const GoogleSignInUser& user);

  bool isSigningIn() const { return isSigningIn_; }

 private:
  // Stores the callback and configures the client; nothing when the sign-in cannot start
  // (the error is answered already).
  std::shared_ptr<GoogleSignInClient> configure(const ODLInvokedUrlCommand& command);

  std::optional<std::string> callbackId_;
  bool isSigningIn_ = false;
  std::shared_ptr<GoogleSignInScreen> presented_;
};

}  // namespace odl
