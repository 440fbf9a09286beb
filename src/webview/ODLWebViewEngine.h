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

#include "platform/WebView.h"
#include "webview/WebViewEngineBase.h"

namespace odl {

class ODLURLSchemeHandler;
class ODLWebViewUIDelegate;

class ODLWebViewEngine : public WebViewEngineBase {
 public:
  ODLWebViewEngine();
  ~ODLWebViewEngine() override;

  // ---- Engine contract ----
  bool initWithFrame(const Rect& frame) override;
  // The same with a ready configuration: a host may hand over a ready configuration, which every
  // configuration built from the preferences then starts from.
  bool initWithFrame(const Rect& frame, std::optional<WebViewConfiguration> configuration);
  void loadRequest(const URLRequest& request) override;
  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  bool canLoadRequest(const URLRequest& request) override;

  // ---- Plugin ----
  void pluginInitialize() override;

  // ---- Engine operations ----
  WebViewConfiguration createConfigurationFromSettings(const Dictionary* settings) const;
  void updateSettings(const Dictionary& settings) override;
  static bool defaultResourcePolicyForURL(const std::string& url);
  // Plugin action: argument 0 (a number used as a bool) switches back/forward swipes.
  void allowsBackForwardNavigationGestures(const ODLInvokedUrlCommand& command);

  bool odlIsFileScheme() const { return odlIsFileScheme_; }
  const std::optional<std::string>& assetsURL() const { return assetsURL_; }
  std::shared_ptr<ODLWebViewUIDelegate> uiDelegate() const { return uiDelegate_; }
  std::shared_ptr<ODLURLSchemeHandler> schemeHandler() const { return schemeHandler_; }

  // ---- Roles the web view calls ----
  void didReceiveScriptMessage(const ScriptMessage& message) override;
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       std::function<void(NavigationPolicy)> decide) override;

 private:
  // The steps of pluginInitialize.
  std::string chooseSchemeAndOrigin(const std::shared_ptr<ODLHost>& host,
                                    const Dictionary& settings);
  void createUIDelegate(const Dictionary& settings);
  std::shared_ptr<UserContentController> createUserContentController();
  bool createWebView(const WebViewConfiguration& configuration, const Dictionary& settings);
  // With "LimitsNavigationsToAppBoundDomains": the domains of Info.plist's WKAppBoundDomains.
  void readAppBoundDomains(const Dictionary& settings);
  bool isAppBound(const std::string& url) const;

  // The app-scheme URL that stands for a file URL of the bundle.
  std::string appSchemeURLForFileURL(const class URL& fileURL) const;
  std::string webFolderPath() const;

  bool odlIsFileScheme_ = true;
  std::shared_ptr<ODLWebViewUIDelegate> uiDelegate_;
  std::shared_ptr<ODLURLSchemeHandler> schemeHandler_;
  std::optional<std::string> assetsURL_;      // ODL_ASSETS_URL: scheme://hostname
  std::set<std::string> bridgeFrameOrigins_;  // sub-frames of these origins reach plugins
  std::optional<std::set<std::string>> appBoundDomains_;  // set: navigations are limited
  std::optional<WebViewConfiguration> configuration_;
  // The URL (the base URL, or about:blank) of HTML text the host itself asked the engine to
  // show, until its navigation is decided: the host's own page is not a navigation of the
  // web content and is not put to the plugins, which may refuse about:blank.
  std::optional<std::string> ownHTMLLoadURL_;
};

}  // namespace odl
