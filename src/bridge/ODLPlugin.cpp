/*
 * Connects a plugin to the notifications, engine, host and command delegate around it. Incoming
 * notifications are passed to the virtual hooks, commands are looked up by name in the action
 * table, and answers leave through the delegate. The links are weak, so each use here locks one
 * first and copes with its target being gone.
 */
#include "bridge/ODLPlugin.h"

#include "base/Assert.h"
#include "platform/Bundle.h"
#include "platform/Platform.h"

namespace odl {

// The plugin must already be owned by a shared_ptr. Called from a constructor, weak_from_this()
// would be empty and no hook would ever run.
void ODLPlugin::initWithWebViewEngine(std::weak_ptr<ODLWebViewEngineProtocol> engine) {
  // Handlers hold the plugin weakly: a notification posted while the plugin is being
  // destroyed (its subscriptions go last) finds it expired and does nothing.
  const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
  auto& center = platform().notificationCenter();
  subscriptions_.clear();  // a second call must not subscribe twice
  const auto observe = [&](const char* name,
                           std::function<void(ODLPlugin&, const Notification&)> hook) {
    subscriptions_.push_back(center.addObserver(
        name, [weakSelf, hook = std::move(hook)](const Notification& notification) {
          // The locked pointer also keeps the plugin alive until the hook returns.
          if (const auto self = weakSelf.lock()) hook(*self, notification);
        }));
  };
  observe(UIApplicationWillTerminateNotification,
          [](ODLPlugin& plugin, const Notification&) { plugin.onAppTerminate(); });
  observe(UIApplicationDidReceiveMemoryWarningNotification,
          [](ODLPlugin& plugin, const Notification&) { plugin.onMemoryWarning(); });
  observe(ODLPluginHandleOpenURLNotification,
          [](ODLPlugin& plugin, const Notification& n) { plugin.handleOpenURL(n); });
  observe(ODLPluginHandleOpenURLWithAppSourceAndAnnotationNotification,
          [](ODLPlugin& plugin, const Notification& n) {
            plugin.handleOpenURLWithApplicationSourceAndAnnotation(n);
          });
  // Reset only for navigations of this plugin's own engine's web view.
  observe(ODLPluginResetNotification, [](ODLPlugin& plugin, const Notification& n) {
    // The sender is compared by address: a reset posted for view A reaches onReset just in plugins
    // whose engine shows A. Without an engine or view the reset is ignored.
    const auto ownWebView = plugin.webView();
    if (ownWebView && n.object == ownWebView.get()) plugin.onReset();
  });
  webViewEngine_ = std::move(engine);
}

// The engine link and the subscriptions stay, so hooks can still run after this, but sendResult no
// longer has a delegate to use.
void ODLPlugin::dispose() {
  viewController_.reset();
  commandDelegate_.reset();
}

bool ODLPlugin::invokeAction(const std::string& action, const ODLInvokedUrlCommand& command) {
  ODL_ASSERT_MAIN_THREAD();
  const auto it = actions_.find(action);
  // False means the action is unknown; true means the handler ran, not that it succeeded.
  if (it == actions_.end()) return false;
  it->second(command);
  return true;
}

std::shared_ptr<View> ODLPlugin::webView() const {
  const auto engine = webViewEngine_.lock();
  return engine ? engine->engineWebView() : nullptr;
}

std::string ODLPlugin::pluginLocalizedString(const std::string& key) const {
  // The key is returned both when the bundle isn't found and when it can't be opened.
  const auto bundlePath = platform().mainBundle().pathForResource(className_, "bundle");
  if (!bundlePath) return key;
  const auto bundle = Bundle::open(*bundlePath);
  return bundle ? bundle->localizedString(key) : key;
}

std::optional<std::string> ODLPlugin::pluginImageResource(const std::string& name) const {
  return platform().mainBundle().pathForImageResource(className_ + ".bundle/" + name);
}

ApplicationDelegate* ODLPlugin::appDelegate() const {
  return hasPlatform() ? platform().application().delegate() : nullptr;
}

void ODLPlugin::sendResult(ODLPluginResult result,
                           const std::optional<std::string>& callbackId) const {
  // An answer that comes after the delegate has gone is dropped silently.
  if (const auto delegate = commandDelegate_.lock()) {
    delegate->sendPluginResult(std::optional<ODLPluginResult>(std::move(result)), callbackId);
  }
}

}  // namespace odl
