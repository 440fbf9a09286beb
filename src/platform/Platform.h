#pragma once
// The platform a running application sees: run loop, notification centre, bundle, user
// defaults, directories, views and web views, the application object, and typed services
// for the areas plugins add (pickers, HTTP trust, ...). One platform is current per
// process; the simulated backend installs a fresh one per test.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Directories.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/View.h"
#include "platform/WebView.h"

namespace odl {

// Told what happens to the root view in the application window: a new size when the window
// is resized, and the view leaving the screen (the window hidden or closed) or coming back.
class RootViewObserver {
 public:
  virtual ~RootViewObserver() = default;
  virtual void rootViewDidResize(const Size& size) = 0;
  virtual void rootViewVisibilityChanged(bool visible) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual RunLoop& runLoop() = 0;
  virtual Application& application() = 0;
  virtual std::shared_ptr<View> createView(const Rect& frame) = 0;
  // Nothing when the platform has no web view.
  virtual std::shared_ptr<WebView> createWebView(const Rect& frame,
                                                 const WebViewConfiguration& configuration) = 0;
  virtual std::shared_ptr<ProcessPool> createProcessPool() = 0;
  virtual WebsiteDataStore& defaultWebsiteDataStore() = 0;
  // Puts `rootView` into the application window and makes the window key and visible.
  virtual void presentRootView(const std::shared_ptr<View>& rootView) = 0;
  // The observer of the root view's window events (held weakly); backends report to it.
  void setRootViewObserver(std::weak_ptr<RootViewObserver> observer) {
    rootViewObserver_ = std::move(observer);
  }
  std::shared_ptr<RootViewObserver> rootViewObserver() const { return rootViewObserver_.lock(); }
  // Registers a scheme handler shared by every web view of the process (e.g. "odlfile"),
  // including web views created before the call.
  virtual void registerSharedSchemeHandler(const std::string& scheme,
                                           std::shared_ptr<URLSchemeHandler> handler) = 0;

  NotificationCenter& notificationCenter() { return *notificationCenter_; }
  Bundle& mainBundle() { return *bundle_; }
  UserDefaults& userDefaults() { return *userDefaults_; }
  Directories& directories() { return *directories_; }

  // Ends start-up with a message. The default handler logs the message and exits the
  // process with status 1; tests install a handler that records it. When the handler
  // returns, the caller abandons what it was doing.
  using FatalHandler = std::function<void(const std::string& message)>;
  void fatalError(const std::string& message);
  void setFatalHandler(FatalHandler handler) { fatalHandler_ = std::move(handler); }

  // Typed services for areas beyond the core (image picker, camera, location, ...).
  template <class T>
  void provide(std::shared_ptr<T> service) {
    std::lock_guard lock(servicesMutex_);
    services_[std::type_index(typeid(T))] = std::move(service);
  }
  // Destroys the provided services. Backends call it before their own members (the run
  // loop above all) go, since a service's threads may still post to the run loop.
  void releaseServices();
  template <class T>
  std::shared_ptr<T> service() const {
    std::lock_guard lock(servicesMutex_);
    const auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 protected:
  // Backends call this from their constructor.
  void initCommon(std::shared_ptr<Bundle> bundle, std::shared_ptr<Directories> directories);

 private:
  std::shared_ptr<NotificationCenter> notificationCenter_ = std::make_shared<NotificationCenter>();
  std::shared_ptr<Bundle> bundle_;
  std::shared_ptr<UserDefaults> userDefaults_;
  std::shared_ptr<Directories> directories_;
  FatalHandler fatalHandler_;
  std::weak_ptr<RootViewObserver> rootViewObserver_;
  mutable std::mutex servicesMutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};

// The current platform. Aborts with a clear message when none is installed.
Platform& platform();
bool hasPlatform();
void setPlatform(std::shared_ptr<Platform> platform);

}  // namespace odl
