#include "app/ODLAppDelegate.h"

#include "base/Log.h"
#include "base/VerboseLog.h"
#include "bridge/ODLPlugin.h"
#include "platform/Platform.h"

namespace odl {

ODLAppDelegate::ODLAppDelegate() {
  if (hasPlatform()) platform().application().setDelegate(this);
}

ODLAppDelegate::~ODLAppDelegate() {
  if (hasPlatform() && platform().application().delegate() == this) {
    platform().application().setDelegate(nullptr);
  }
  // The host goes first: its tear-down still talks to the web view inside the window.
  if (viewController_) viewController_->dispose();
  viewController_.reset();
  window_.reset();
}

bool ODLAppDelegate::willFinishLaunching(const Dictionary&) {
  logInfo("Vantor Ondrel iOS platform version " + ondrelVersionString() + " is starting.");
  return true;
}

bool ODLAppDelegate::didFinishLaunching(const Dictionary&) {
  if (!viewController_) viewController_ = ODLViewController::create();

  // The root view is the host's view: the platform shows it in the application window. A
  // host that already has a view (set up by a subclass) keeps it.
  if (const auto existing = viewController_->view()) {
    window_ = existing;
  } else {
    window_ = platform().createView(platform().application().screenBounds());
    viewController_->setView(window_);
  }
  viewController_->loadViewIfNeeded();
  viewController_->viewWillAppear(false);
  // The window's resizes, hides and closes reach the host as its view's life cycle.
  platform().setRootViewObserver(viewController_);
  platform().presentRootView(viewController_->view());
  viewController_->viewDidAppear(false);
  return true;
}

bool ODLAppDelegate::openURL(const std::optional<std::string>& url, const Dictionary& options) {
  if (!url) return false;
  Dictionary details{{"url", *url}};
  if (const Value* source = options.find(UIApplicationOpenURLOptionsSourceApplicationKey)) {
    details.set("sourceApplication", *source);
  }
  if (const Value* annotation = options.find(UIApplicationOpenURLOptionsAnnotationKey)) {
    details.set("annotation", *annotation);
  }
  auto& center = platform().notificationCenter();
  center.post(ODLPluginHandleOpenURLNotification, nullptr, Value(*url));
  center.post(ODLPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
              Value(std::move(details)));
  return true;
}

}  // namespace odl
