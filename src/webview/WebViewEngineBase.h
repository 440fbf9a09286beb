#pragma once
// What both web view engines (ODLWebViewEngine, ODLWKWebViewEngine) do alike: they own the
// application's web view, evaluate scripts in it, take settings and delegates from the host,
// tell the plugins when a page starts and finishes, show the host's error page when a load
// fails (once: a failing error page is not loaded again), reload a web view whose content
// was lost, and hand the web view's roles to the host. Each engine adds how it serves the
// application, which settings it reads and how it decides navigations.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/NotificationCenter.h"
#include "platform/WebView.h"

namespace odl {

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

// The name of the bridge's script message.
inline constexpr const char* kBridgeMessageName = "ondrel";

class WebViewEngineBase : public ODLPlugin,
                          public ODLWebViewEngineProtocol,
                          public WebViewNavigationDelegate,
                          public ScriptMessageHandler {
 public:
  ~WebViewEngineBase() override;

  // ---- Engine contract ----
  std::shared_ptr<View> engineWebView() override { return engineWebView_; }
  void evaluateJavaScript(const std::string& script,
                          WebView::EvaluationCompletion completion) override;
  std::string URL() override;
  // Reads kODLWebViewEngineWebViewPreferences (a dictionary handed to updateSettings).
  void updateWithInfo(const Dictionary& info) override;
  // The delegates updateWithInfo names by key.
  void updateWithDelegates(const ODLWebViewEngineDelegates& delegates);

  // The engine's settings of the web view, applied at start and by updateWithInfo.
  virtual void updateSettings(const Dictionary& settings) = 0;
  // Whether the web view lost its content (no title, or about:blank), with log lines.
  bool shouldReloadWebView();
  bool shouldReloadWebView(const std::string& location, const std::optional<std::string>& title);

  std::shared_ptr<WebView> webViewObject() const { return engineWebView_; }

  // ---- Roles the web view calls ----
  void didStartProvisionalNavigation(WebView& webView) override;
  void didFinishNavigation(WebView& webView) override;
  void didFailProvisionalNavigation(WebView& webView, const WebError& error) override;
  void didFailNavigation(WebView& webView, const WebError& error) override;
  void webContentProcessDidTerminate(WebView& webView) override;

 protected:
  // `engineName` starts the engine's log lines and names it in errors.
  explicit WebViewEngineBase(std::string engineName);

  // The configured web view: the UI delegate, inspectability and user agent set from the
  // settings; nothing (logged) when the platform has none.
  std::shared_ptr<WebView> makeWebView(const Rect& frame, const WebViewConfiguration& configuration,
                                       const Dictionary& settings,
                                       std::shared_ptr<WebViewUIDelegate> uiDelegate) const;
  // Gives the host the roles it takes (UI delegate, navigation delegate, bridge messages);
  // the engine keeps the navigation delegate's role when the host does not take it.
  // `weakHandler` wraps a message handler so that the web view holds it weakly.
  void giveRolesToHost(UserContentController& controller,
                       const std::function<std::shared_ptr<ScriptMessageHandler>(
                           std::shared_ptr<ScriptMessageHandler>)>& weakHandler);
  // Reloads a web view that lost its content whenever the application comes to the
  // foreground.
  void subscribeToForeground();
  // After a load failed (and the error page, if any, was asked for): what else the engine
  // shows. Nothing by default.
  virtual void loadFailureShown(const std::string& message);

  const std::string& engineName() const { return engineName_; }

  std::shared_ptr<WebView> engineWebView_;

 private:
  void loadFailed(const WebError& error);
  void onAppWillEnterForeground();

  std::string engineName_;
  Subscription foregroundSubscription_;
  // Set while the error page loads: its own failure does not load it again (which would
  // fail the same way, forever).
  bool loadingErrorPage_ = false;
};

// Adds "AppendUserAgent" to the configuration's application name, unless "OverrideUserAgent"
// replaces the whole user agent.
void appendUserAgent(WebViewConfiguration& configuration, const Dictionary& settings);

// `target` with the query and fragment of `from` (a file URL served under the engine's
// origin keeps them).
std::string withQueryAndFragmentOf(std::string target, const class URL& from);

}  // namespace odl
