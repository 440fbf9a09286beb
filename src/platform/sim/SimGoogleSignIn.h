#pragma once
// The simulated Google sign-in client: keeps the shared sign-in settings, records the
// operations the plugin starts, and lets the test show and take away a sign-in screen,
// finish a sign-in with a user or an error, and see which callback URLs reached it.
// Install with installSimGoogleSignIn(platform).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/GoogleSignIn.h"

namespace odl {

class Platform;

class SimGoogleSignIn : public GoogleSignInClient {
 public:
  struct Settings {
    std::string clientID;
    std::optional<std::string> loginHint;
    std::optional<std::string> serverClientID;
    std::optional<std::string> hostedDomain;
    std::vector<std::string> scopes;
  };

  void setClientID(const std::string& clientID) override { settings_.clientID = clientID; }
  void setLoginHint(const std::optional<std::string>& hint) override { settings_.loginHint = hint; }
  void setServerClientID(const std::optional<std::string>& id) override {
    settings_.serverClientID = id;
  }
  void setHostedDomain(const std::optional<std::string>& domain) override {
    settings_.hostedDomain = domain;
  }
  void setScopes(const std::vector<std::string>& scopes) override { settings_.scopes = scopes; }
  void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  void signIn() override { operations_.emplace_back("signIn"); }
  void restorePreviousSignIn() override { operations_.emplace_back("restorePreviousSignIn"); }
  void signOut() override { operations_.emplace_back("signOut"); }
  void disconnect() override { operations_.emplace_back("disconnect"); }
  bool handleURL(const std::string& url) override;

  const Settings& settings() const { return settings_; }
  const std::vector<std::string>& operations() const { return operations_; }
  const std::vector<std::string>& handledURLs() const { return handledURLs_; }
  // Whether handleURL takes the URLs it is handed as the sign-in's answer (true unless a
  // test says otherwise, as the client does with a forged state).
  void setTakesURLs(bool takes) { takesURLs_ = takes; }

  // Asks the delegate to show a screen; whether a screen is shown now.
  void presentScreen();
  void dismissScreen();
  bool screenShown() const { return screenShown_; }
  // Reports the outcome to the delegate; false when there is none.
  bool finish(GoogleSignInResult result);

 private:
  Settings settings_;
  std::weak_ptr<GoogleSignInDelegate> delegate_;
  std::vector<std::string> operations_;
  std::vector<std::string> handledURLs_;
  bool screenShown_ = false;
  bool takesURLs_ = true;
};

std::shared_ptr<SimGoogleSignIn> installSimGoogleSignIn(Platform& platform);

}  // namespace odl
