#pragma once
// The in-app browser plugin: opens a URL in the application's own web view ("_self"), in
// another application ("_system") or in a browser window of its own (any other target),
// reports the browser's life to the page as events on the callback of `open`, injects
// scripts and styles into the browser's page and answers with their results, and runs the
// beforeload protocol in which the page approves each top-level load. The browser's page is
// the open web: its navigations load no file outside the application, hand URLs to other
// applications only when the user started them, and its answers reach only the injection
// that asked.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"
#include "bridge/ODLPreferenceTable.h"
#include "platform/BrowserViews.h"
#include "plugins/inappbrowser/ODLInAppBrowserOptions.h"
#include "plugins/inappbrowser/ODLWKInAppBrowserViewController.h"

namespace odl {

// The preference naming the app-store host whose URLs always open in another application.
inline constexpr std::string_view kIABAppStoreHostPreference = pref::InAppBrowserAppStoreHost;
inline constexpr const char* kIABDefaultAppStoreHost = "itunes.apple.com";

class ODLWKInAppBrowser : public ODLPlugin, public ODLWKInAppBrowserNavigationDelegate {
 public:
  ODLWKInAppBrowser();

  void pluginInitialize() override;
  void onReset() override;
  void dispose() override;

  // ---- Actions ----
  void open(const ODLInvokedUrlCommand& command);
  void close(const ODLInvokedUrlCommand& command);
  void show(const ODLInvokedUrlCommand& command);
  void hide(const ODLInvokedUrlCommand& command);
  void loadAfterBeforeload(const ODLInvokedUrlCommand& command);
  void injectScriptCode(const ODLInvokedUrlCommand& command);
  void injectScriptFile(const ODLInvokedUrlCommand& command);
  void injectStyleCode(const ODLInvokedUrlCommand& command);
  void injectStyleFile(const ODLInvokedUrlCommand& command);

  // ---- Called by the browser view controller ----
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       std::function<void(NavigationPolicy)> decide) override;
  void didStartProvisionalNavigation(WebView& webView) override;
  void didFinishNavigation(WebView& webView) override;
  void didFailNavigation(WebView& webView, const WebError& error) override;
  void didReceiveScriptMessage(const ScriptMessage& message) override;
  void browserExit() override;

  // ---- State ----
  std::shared_ptr<ODLWKInAppBrowserViewController> inAppBrowserViewController() const {
    return inAppBrowserViewController_;
  }
  const std::optional<std::string>& callbackId() const { return callbackId_; }
  const std::string& beforeload() const { return beforeload_; }
  bool waitForBeforeload() const { return waitForBeforeload_; }
  std::shared_ptr<BrowserWindow> tmpWindow() const { return tmpWindow_; }

 private:
  void openInSystem(const std::string& url);
  void openInInAppBrowser(const std::string& url, const ODLInAppBrowserOptions& options);
  void clearWebsiteData(const ODLInAppBrowserOptions& options);
  void showAnimated(bool animated);
  void closeBrowser();
  void injectDeferredObject(const std::string& source, const std::optional<std::string>& wrapper);
  // The wrapper for an injection: `withCallback` (the callback id in place) when the
  // command has a callback, else `without`.
  std::optional<std::string> wrapperFor(const ODLInvokedUrlCommand& command,
                                        const char* withCallback, const char* without);
  // Sends "loaderror" and answers true for a file URL outside the application.
  bool refuseFile(const std::string& url);
  bool isOnScreen() const;
  void sendEvent(unsigned status, Dictionary event, bool keepCallback = true);
  void dropWindow();
  std::shared_ptr<ODLWKInAppBrowser> self();

  std::shared_ptr<ODLWKInAppBrowserViewController> inAppBrowserViewController_;
  std::optional<std::string> callbackId_;
  std::string beforeload_;
  bool waitForBeforeload_ = false;
  // A navigation the decision knew to be the main frame's and announced with "loadstart".
  std::optional<std::string> announcedURL_;
  // Navigations the decision could not place in a frame (the page's own, by script), with
  // their methods, until one of them starts as the main frame's load.
  std::map<std::string, std::string> unplacedMethods_;
  // The plugin held a load back for "beforeload": its cancellation is no load error.
  bool heldBack_ = false;
  std::shared_ptr<BrowserWindow> tmpWindow_;
  // Injections waiting for their answer: the id the browser page was given, and the
  // callback id of the command that asked. Each id is answered once.
  std::map<std::string, std::string> pendingInjections_;
  // Injections whose page never answers (it navigated away) are forgotten past this many.
  static constexpr std::size_t kMaxPendingInjections = 1024;
};

}  // namespace odl
