#pragma once
// The application delegate base: logs the framework version when the launch begins, builds
// the root view and the host view controller when it finishes, and turns URLs that other
// applications open into the two open-URL notifications every plugin receives.

#include <memory>
#include <optional>
#include <string>

#include "base/Value.h"
#include "bridge/ODLVersion.h"
#include "host/ODLViewController.h"
#include "platform/Application.h"
#include "platform/View.h"

namespace odl {

// Keys of the options dictionary passed to openURL.
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationOpenURLOptionsAnnotationKey =
    "UIApplicationOpenURLOptionsAnnotationKey";

class ODLAppDelegate : public ApplicationDelegate {
 public:
  // Registers as the application object's delegate (when a platform is installed).
  ODLAppDelegate();
  ~ODLAppDelegate() override;
  ODLAppDelegate(const ODLAppDelegate&) = delete;
  ODLAppDelegate& operator=(const ODLAppDelegate&) = delete;

  // The first start-up step, before any view exists; true to go on launching.
  virtual bool willFinishLaunching(const Dictionary& launchOptions);
  // The second start-up step: builds the root view and the host (a plain
  // ODLViewController unless a subclass set one), loads the host's view and presents it.
  virtual bool didFinishLaunching(const Dictionary& launchOptions);
  // A URL opened into the application: posts the two open-URL notifications synchronously; false
  // (and nothing posted) when there is no URL.
  bool openURL(const std::optional<std::string>& url, const Dictionary& options) override;

  // The root view the platform puts into the application window.
  std::shared_ptr<View> window() const { return window_; }
  void setWindow(std::shared_ptr<View> window) { window_ = std::move(window); }
  std::shared_ptr<ODLViewController> viewController() const { return viewController_; }
  void setViewController(std::shared_ptr<ODLViewController> host) {
    viewController_ = std::move(host);
  }

 private:
  std::shared_ptr<View> window_;
  std::shared_ptr<ODLViewController> viewController_;
};

}  // namespace odl
