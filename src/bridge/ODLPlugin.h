#pragma once
// Base of every plugin and of the web view engines: weak links to the engine, the host and
// the command delegate; the notification hooks; the action table.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Assert.h"
#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLInvokedUrlCommand.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

namespace odl {

inline constexpr const char* ODLPageDidLoadNotification = "ODLPageDidLoadNotification";
inline constexpr const char* ODLPluginResetNotification = "ODLPluginResetNotification";
inline constexpr const char* ODLPluginHandleOpenURLNotification =
    "ODLPluginHandleOpenURLNotification";
inline constexpr const char* ODLPluginHandleOpenURLWithAppSourceAndAnnotationNotification =
    "ODLPluginHandleOpenURLWithAppSourceAndAnnotationNotification";

class ODLPlugin : public std::enable_shared_from_this<ODLPlugin> {
 public:
  ODLPlugin() = default;
  virtual ~ODLPlugin() = default;
  ODLPlugin(const ODLPlugin&) = delete;
  ODLPlugin& operator=(const ODLPlugin&) = delete;

  // Subscribes to the plugin notifications, then stores the engine. Called once by the
  // host right after creation (after the constructor, so overrides of hooks are in place).
  void initWithWebViewEngine(std::weak_ptr<ODLWebViewEngineProtocol> engine);

  // The name the class was created under in the class registry.
  const std::string& className() const { return className_; }
  void setClassName(std::string name) { className_ = std::move(name); }

  virtual void pluginInitialize() {}
  // Clears the links to the host and the command delegate.
  virtual void dispose();
  virtual void onReset() {}
  virtual void onAppTerminate() {}
  virtual void onMemoryWarning() {}
  // The notification object of "ODLPluginHandleOpenURLNotification" (payload: URL text).
  virtual void handleOpenURL(const Notification& notification) { (void)notification; }
  // Payload: dictionary with "url" and, when known, "sourceApplication" and "annotation".
  virtual void handleOpenURLWithApplicationSourceAndAnnotation(const Notification& notification) {
    (void)notification;
  }

  // Optional hooks found "by name" on plugins. nullopt / false mean "does not answer".
  virtual std::optional<bool> shouldOverrideLoadWithRequest(const URLRequest& request,
                                                            int navigationType) {
    (void)request, (void)navigationType;
    return std::nullopt;
  }
  virtual std::optional<bool> overrideSchemeTask(const std::shared_ptr<URLSchemeTask>& task) {
    (void)task;
    return std::nullopt;
  }
  virtual bool stopSchemeTask(const std::shared_ptr<URLSchemeTask>& task) {
    (void)task;
    return false;
  }

  // The action table: "echo" is the action of the selector echo:.
  bool hasAction(const std::string& action) const { return actions_.count(action) != 0; }
  // Runs the action synchronously; false when the plugin has no such action.
  bool invokeAction(const std::string& action, const ODLInvokedUrlCommand& command);

  std::shared_ptr<ODLWebViewEngineProtocol> webViewEngine() const { return webViewEngine_.lock(); }
  std::shared_ptr<ODLHost> viewController() const { return viewController_.lock(); }
  std::shared_ptr<ODLCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
  void setViewController(std::weak_ptr<ODLHost> host) { viewController_ = std::move(host); }
  void setCommandDelegate(std::weak_ptr<ODLCommandDelegate> d) { commandDelegate_ = std::move(d); }
  void setWebViewEngine(std::weak_ptr<ODLWebViewEngineProtocol> e) {
    webViewEngine_ = std::move(e);
  }
  // Main thread only: the flag is what a plugin's next command reads.
  bool hasPendingOperation() const {
    ODL_ASSERT_MAIN_THREAD();
    return hasPendingOperation_;
  }
  void setHasPendingOperation(bool pending) {
    ODL_ASSERT_MAIN_THREAD();
    hasPendingOperation_ = pending;
  }
  // The engine's web view, or nothing when the engine is gone.
  std::shared_ptr<View> webView() const;

  // Localized string from the bundle named after the class ("CLASS.bundle"), or the key.
  std::string pluginLocalizedString(const std::string& key) const;
  // The image file named `name` in the bundle named after the class ("CLASS.bundle/NAME"),
  // looked up as the platform's named images are; nothing when there is none.
  std::optional<std::string> pluginImageResource(const std::string& name) const;
  // The application object's delegate; null when there is none.
  ApplicationDelegate* appDelegate() const;

 protected:
  template <class P>
  void registerAction(const std::string& action, void (P::*method)(const ODLInvokedUrlCommand&)) {
    actions_[action] = [this, method](const ODLInvokedUrlCommand& command) {
      (static_cast<P*>(this)->*method)(command);
    };
  }
  // Convenience for answers: sends through the command delegate when it is still there.
  // Taken by value so a large answer handed over as a temporary is moved, not copied.
  void sendResult(ODLPluginResult result, const std::optional<std::string>& callbackId) const;

 private:
  std::string className_;
  std::weak_ptr<ODLWebViewEngineProtocol> webViewEngine_;
  std::weak_ptr<ODLHost> viewController_;
  std::weak_ptr<ODLCommandDelegate> commandDelegate_;
  bool hasPendingOperation_ = false;
  std::unordered_map<std::string, std::function<void(const ODLInvokedUrlCommand&)>> actions_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace odl
