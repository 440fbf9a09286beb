#pragma once
// The default web view engine: builds the one web view of the application from the
// preferences, serves the web content under the application scheme (or from file URLs),
// hands the page's bridge messages to the command queue, decides navigations through the
// plugins, tells the plugins when pages start and finish, shows the error page when a load
// fails, and reloads the web view when its content was lost.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

namespace odl {

class ODLURLSchemeHandler;
class ODLWebViewUIDelegate;

// What updateWithInfo carries besides preferences: objects that take over roles of the
// web view (bridge values cannot hold them).
struct ODLWebViewEngineDelegates {
  // kODLWebViewEngineScriptMessageHandlers: handler name to handler.
  std::map<std::string, std::shared_ptr<ScriptMessageHandler>> scriptMessageHandlers;
  // kODLWebViewEngineWKNavigationDelegate / kODLWebViewEngineWKUIDelegate.
  std::weak_ptr<WebViewNavigationDelegate> navigationDelegate;
  std::weak_ptr<WebViewUIDelegate> uiDelegate;
};

inline constexpr const char* kODLWebViewEngineWebViewPreferences =
    "kODLWebViewEngineWebViewPreferences";

class ODLWebViewEngine : public ODLPlugin,
                         public ODLWebViewEngineProtocol,
                         public WebViewNavigationDelegate,
                         public ScriptMessageHandler {
 public:
  ODLWebViewEngine();
  ~ODLWebViewEngine() override;

  // ---- Engine contract ----
  bool initWithFrame(const Rect& frame) override;
  // The same with a ready configuration: a host may hand over a ready configuration, which every
  // configuration built from the preferences then starts from.
  bool initWithFrame(const Rect& frame, std::optional<WebViewConfiguration> configuration);
  std::shared_ptr<View> engineWebView() override { return engineWebView_; }
  void loadRequest(const URLRequest& request) override;
  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  void evaluateJavaScript(const std::string& script,
                          WebView::EvaluationCompletion completion) override;
  std::string URL() override;
  bool canLoadRequest(const URLRequest& request) override;
  // Reads kODLWebViewEngineWebViewPreferences (a dictionary handed to updateSettings).
  void updateWithInfo(const Dictionary& info) override;
  // The delegates updateWithInfo names by key.
  void updateWithDelegates(const ODLWebViewEngineDelegates& delegates);

  // ---- Plugin ----
  void pluginInitialize() override;

  // ---- Engine operations ----
  WebViewConfiguration createConfigurationFromSettings(const Dictionary* settings) const;
  void updateSettings(const Dictionary& settings);
  bool shouldReloadWebView();
  bool shouldReloadWebView(const std::string& location, const std::optional<std::string>& title);
  static bool defaultResourcePolicyForURL(const std::string& url);
  // Plugin action: argument 0 (a number used as a bool) switches back/forward swipes.
  void allowsBackForwardNavigationGestures(const ODLInvokedUrlCommand& command);

  std::shared_ptr<WebView> webViewObject() const { return engineWebView_; }
  bool odlIsFileScheme() const { return odlIsFileScheme_; }
  const std::optional<std::string>& assetsURL() const { return assetsURL_; }
  std::shared_ptr<ODLWebViewUIDelegate> uiDelegate() const { return uiDelegate_; }
  std::shared_ptr<ODLURLSchemeHandler> schemeHandler() const { return schemeHandler_; }

  // ---- Roles the web view calls ----
  void didReceiveScriptMessage(const ScriptMessage& message) override;
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       std::function<void(NavigationPolicy)> decide) override;
  void didStartProvisionalNavigation(WebView& webView) override;
  void didFinishNavigation(WebView& webView) override;
  void didFailProvisionalNavigation(WebView& webView, const WebError& error) override;
  void didFailNavigation(WebView& webView, const WebError& error) override;
  void webContentProcessDidTerminate(WebView& webView) override;

 private:
  // The steps of pluginInitialize.
  std::string chooseSchemeAndOrigin(const std::shared_ptr<ODLHost>& host,
                                    const Dictionary& settings);
  void createUIDelegate(const Dictionary& settings);
  std::shared_ptr<UserContentController> createUserContentController();
  bool createWebView(const WebViewConfiguration& configuration, const Dictionary& settings);
  void giveRolesToHost(const std::shared_ptr<ODLHost>& host, UserContentController& controller);
  void subscribeToForeground();
  // With "LimitsNavigationsToAppBoundDomains": the domains of Info.plist's WKAppBoundDomains.
  void readAppBoundDomains(const Dictionary& settings);
  bool isAppBound(const std::string& url) const;

  void onAppWillEnterForeground();
  void loadFailed(const WebError& error);
  // The app-scheme URL that stands for a file URL of the bundle.
  std::string appSchemeURLForFileURL(const class URL& fileURL) const;
  std::string webFolderPath() const;

  bool odlIsFileScheme_ = true;
  std::shared_ptr<WebView> engineWebView_;
  std::shared_ptr<ODLWebViewUIDelegate> uiDelegate_;
  std::shared_ptr<ODLURLSchemeHandler> schemeHandler_;
  std::optional<std::string> assetsURL_;      // ODL_ASSETS_URL: scheme://hostname
  std::set<std::string> bridgeFrameOrigins_;  // sub-frames of these origins reach plugins
  std::optional<std::set<std::string>> appBoundDomains_;  // set: navigations are limited
  std::optional<WebViewConfiguration> configuration_;
  Subscription foregroundSubscription_;
  // Set while the error page is being loaded: a failure of the error page itself is not
  // answered by loading it again (which would fail the same way, forever).
  bool loadingErrorPage_ = false;
  // The URL (the base URL, or about:blank) of HTML text the host itself asked the engine to
  // show, until its navigation is decided: the host's own page is not a navigation of the
  // web content and is not put to the plugins, which may refuse about:blank.
  std::optional<std::string> ownHTMLLoadURL_;
};

}  // namespace odl
