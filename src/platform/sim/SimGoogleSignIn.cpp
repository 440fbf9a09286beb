/*
 * Forwards a test's screen and result events to the delegate. The delegate is held weakly, so once
 * it is gone no screen call is made and finish returns false.
 */
#include "platform/sim/SimGoogleSignIn.h"

#include "platform/Platform.h"

namespace odl {
namespace {

class SimScreen : public GoogleSignInScreen {
 public:
  explicit SimScreen(bool& shown) : shown_(shown) {}
  void present() override { shown_ = true; }
  void dismiss() override { shown_ = false; }

 private:
  // Refers to the client's own flag, so a screen must not be used after its client is destroyed.
  bool& shown_;
};

}  // namespace

bool SimGoogleSignIn::handleURL(const std::string& url) {
  // Refused URLs are recorded too.
  handledURLs_.push_back(url);
  return takesURLs_;
}

void SimGoogleSignIn::presentScreen() {
  if (const auto delegate = delegate_.lock())
    delegate->presentSignInScreen(std::make_shared<SimScreen>(screenShown_));
}

void SimGoogleSignIn::dismissScreen() {
  if (const auto delegate = delegate_.lock()) delegate->dismissSignInScreen();
}

bool SimGoogleSignIn::finish(GoogleSignInResult result) {
  const auto delegate = delegate_.lock();
  if (!delegate) return false;
  delegate->didSignIn(std::move(result));
  return true;
}

std::shared_ptr<SimGoogleSignIn> installSimGoogleSignIn(Platform& platform) {
  auto client = std::make_shared<SimGoogleSignIn>();
  platform.provide<GoogleSignInClient>(client);
  return client;
}

}  // namespace odl
