#pragma once
// The alternative web view engine: serves the web app from a local origin under a custom
// scheme (quenby://localhost by default) through QNBAssetHandler, from the bundle's www
// folder or from a web snapshot the page deployed into the library folder. The page
// switches and persists the served folder through the engine's own actions
// (getServerBasePath, setServerBasePath, persistServerBasePath); a new binary version
// serves www again. Bridge messages, navigation decisions, page notifications, load
// failures and recovery work as in the default engine, with the differences noted below.

#include <memory>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "platform/WebView.h"
#include "webview/WebViewEngineBase.h"

namespace odl {

class QNBAssetHandler;
class ODLWKWebViewUIDelegate;

class ODLWKWebViewEngine : public WebViewEngineBase {
 public:
  ODLWKWebViewEngine();
  ~ODLWKWebViewEngine() override;

  // ---- Engine contract ----
  // Only stores the frame: the web view is built by pluginInitialize.
  bool initWithFrame(const Rect& frame) override;
  void loadRequest(const URLRequest& request) override;
  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  // Every request can be loaded: the engine always serves its own origin.
  bool canLoadRequest(const URLRequest& request) override;

  // ---- Plugin ----
  void pluginInitialize() override;

  // ---- Page actions ----
  void getServerBasePath(const ODLInvokedUrlCommand& command);
  // Argument 0: a folder inside the application's folders. Anything else keeps the folder
  // served now and is logged.
  void setServerBasePath(const ODLInvokedUrlCommand& command);
  void persistServerBasePath(const ODLInvokedUrlCommand& command);

  // ---- Engine operations ----
  WebViewConfiguration createConfigurationFromSettings(const Dictionary* settings) const;
  void updateSettings(const Dictionary& settings) override;

  const Rect& frame() const { return frame_; }
  // ODL_LOCAL_SERVER: scheme://hostname.
  const std::string& localServer() const { return localServer_; }
  const std::string& basePath() const { return basePath_; }
  std::shared_ptr<QNBAssetHandler> handler() const { return handler_; }
  std::shared_ptr<ODLWKWebViewUIDelegate> uiDelegate() const { return uiDelegate_; }

  // ---- Roles the web view calls ----
  void didReceiveScriptMessage(const ScriptMessage& message) override;
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       std::function<void(NavigationPolicy)> decide) override;

 private:
  // The steps of pluginInitialize.
  std::string chooseSchemeAndOrigin(const Dictionary& settings);
  std::shared_ptr<UserContentController> createUserContentController(const Dictionary& settings);
  bool createWebView(WebViewConfiguration configuration, const Dictionary& settings);

  void handleStopScroll();
  void handleBridgeMessage(const Value& body);
  std::optional<NavigationPolicy> pluginDecision(const NavigationAction& action);
  // A failed load is also told in an alert.
  void loadFailureShown(const std::string& message) override;
  // The folder setServerBasePath may switch to: an existing folder inside the
  // application's folders, resolved; otherwise an error saying why not.
  [[nodiscard]] static Expected<std::string> servableFolder(const std::string& path);
  // The local-origin URL that stands for a file URL.
  std::string localURLForFileURL(const class URL& fileURL) const;
  void loadOrigin();

  std::shared_ptr<ODLWKWebViewUIDelegate> uiDelegate_;
  Rect frame_;
  std::string localServer_;  // ODL_LOCAL_SERVER
  std::shared_ptr<QNBAssetHandler> handler_;
  std::string basePath_;
  bool scrollEnabled_ = false;
};

}  // namespace odl
