#pragma once
// The Apple sign-in plugin: one Apple ID authorization request with the scopes the page
// asks for, answered as the credential dictionary or the error dictionary. A platform
// without Apple ID answers the plugin error. URLs opened into the application go to the
// authorization, which takes the answer of a sign-in made in the system's browser.

#include <optional>
#include <string>
#include <vector>

#include "bridge/ODLPlugin.h"
#include "platform/AppleIDAuthorization.h"

namespace odl {

class SignInWithApple : public ODLPlugin {
 public:
  SignInWithApple();

  void pluginInitialize() override;
  void handleOpenURLWithApplicationSourceAndAnnotation(const Notification& notification) override;
  void signin(const ODLInvokedUrlCommand& command);

  // "requestedScopes" of the options: 0 full name, 1 e-mail, other values dropped.
  static std::vector<AppleIDScope> convertScopes(const Value& requestedScopes);
  static std::optional<AppleIDScope> convertScope(const Value& scope);
  // The success answer's dictionary; nothing when the credential lacks a usable identity
  // token or authorisation code.
  static std::optional<Dictionary> credentialDictionary(const AppleIDCredential& credential);
  static Dictionary errorDictionary(const std::string& kind, long code,
                                    const std::optional<std::string>& localizedDescription,
                                    const std::optional<std::string>& localizedFailureReason);

 private:
  void authorizationControllerDidComplete(AppleIDAuthorizationResult result);

  std::optional<std::string> callbackId_;
};

}  // namespace odl
