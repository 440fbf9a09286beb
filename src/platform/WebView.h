#pragma once
// The web view platform: configuration, user content (script message handlers and user
// scripts), app-scheme tasks, navigation and UI delegates, loads and script evaluation.
// All callbacks arrive on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "platform/Geometry.h"
#include "platform/SharedPayload.h"
#include "platform/View.h"

namespace odl {

class WebView;

enum class CachePolicy {
  UseProtocolCachePolicy,
  ReloadIgnoringLocalCache,
  ReturnCacheDataElseLoad
};

struct URLRequest {
  std::string url;              // absolute URL text
  std::string mainDocumentURL;  // URL of the top-level document the request belongs to
  std::string httpMethod = "GET";
  std::map<std::string, std::string> headers;
  CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
  double timeoutSeconds = 60;
};

// Navigation types as integers: 0 link activated, 1 form submitted, 2 back or forward,
// 3 reload, 4 form resubmitted, -1 other.
enum NavigationType : int {
  NavigationTypeLinkActivated = 0,
  NavigationTypeFormSubmitted = 1,
  NavigationTypeBackForward = 2,
  NavigationTypeReload = 3,
  NavigationTypeFormResubmitted = 4,
  NavigationTypeOther = -1,
};

struct NavigationAction {
  URLRequest request;
  int navigationType = NavigationTypeOther;
  // Absent for a new-window request; otherwise tells whether the target is the main frame.
  std::optional<bool> targetFrameIsMain;
  // The engine's own fact: the user started this navigation (a click or a key press). Script
  // that the host evaluates lends no gesture.
  bool isUserGesture = false;
};

enum class NavigationPolicy { Allow, Cancel };

struct WebError {
  long code = 0;
  std::string domain;
  std::string localizedDescription;
  // The load did not fail: another navigation replaced it, or a policy decision stopped it.
  bool isCancellation = false;
};

// A response to a scheme task: an HTTP response (status and header fields) or a plain one
// (MIME type and expected length).
struct URLResponse {
  std::string url;
  bool isHTTP = true;
  int statusCode = 200;
  std::map<std::string, std::string> headerFields;  // HTTP only
  std::string mimeType;                             // plain only
  std::int64_t expectedContentLength = -1;          // plain only
  std::optional<std::string> textEncodingName;      // plain only
};

class URLSchemeTask {
 public:
  virtual ~URLSchemeTask() = default;
  virtual const URLRequest& request() const = 0;
  virtual void didReceiveResponse(const URLResponse& response) = 0;
  virtual void didReceiveData(const std::uint8_t* data, std::size_t size) = 0;
  // Body bytes that stay valid as long as `owner` lives (a memory-mapped file, say): a task
  // may keep the owner and pass the bytes on without copying them. The default copies.
  virtual void didReceiveSharedData(std::shared_ptr<const void> owner, const std::uint8_t* data,
                                    std::size_t size) {
    (void)owner;
    didReceiveData(data, size);
  }
  virtual void didFinish() = 0;
  virtual void didFailWithError(const WebError& error) = 0;
};

class URLSchemeHandler {
 public:
  virtual ~URLSchemeHandler() = default;
  virtual void startURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
  virtual void stopURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
};

struct ScriptMessage {
  std::string name;
  Value body;  // array, dictionary, string, number, boolean or null
  bool isMainFrame = true;
  std::string frameOrigin = {};  // origin of the sending frame ("scheme://host[:port]"), if known
};

class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
};

struct UserScript {
  std::string source;
  bool atDocumentStart = true;
  bool forMainFrameOnly = true;
};

// Script message handlers (held strongly) and user scripts. Backends observe changes made
// after a web view was created through `setChangeListener`.
class UserContentController {
 public:
  void addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler,
                               const std::string& name);
  void removeScriptMessageHandler(const std::string& name);
  void addUserScript(UserScript script);
  void removeAllUserScripts();
  // Declares a page function that is called again and again with literal arguments (the
  // bridge's answer function): a backend may prepare documents so that such calls are run
  // without compiling each one as a new program (see WebView::evaluateCalls).
  void addCallTarget(const std::string& callee);

  const std::map<std::string, std::shared_ptr<ScriptMessageHandler>>& handlers() const {
    return handlers_;
  }
  const std::vector<UserScript>& userScripts() const { return userScripts_; }
  const std::vector<std::string>& callTargets() const { return callTargets_; }
  // Delivers a message to the handler registered under its name; false when none.
  bool dispatch(const ScriptMessage& message) const;

  using ChangeListener = std::function<void()>;
  void setChangeListener(ChangeListener listener) { listener_ = std::move(listener); }

 private:
  std::map<std::string, std::shared_ptr<ScriptMessageHandler>> handlers_;
  std::vector<UserScript> userScripts_;
  std::vector<std::string> callTargets_;
  ChangeListener listener_;
};

// Web views of one pool share cookies and other website data.
class ProcessPool {
 public:
  virtual ~ProcessPool() = default;
};

enum class MediaTypes { None = 0, Audio = 1, Video = 2, All = 3 };
enum class ContentMode { Recommended, Mobile, Desktop };

struct WebViewConfiguration {
  std::shared_ptr<ProcessPool> processPool;
  std::shared_ptr<UserContentController> userContentController =
      std::make_shared<UserContentController>();
  std::map<std::string, std::shared_ptr<URLSchemeHandler>> schemeHandlers;
  bool allowsInlineMediaPlayback = false;
  MediaTypes mediaTypesRequiringUserActionForPlayback = MediaTypes::All;
  bool suppressesIncrementalRendering = false;
  bool allowsAirPlayForMediaPlayback = true;
  std::optional<std::string> applicationNameForUserAgent;
  ContentMode preferredContentMode = ContentMode::Recommended;
  bool limitsNavigationsToAppBoundDomains = false;
  bool javaScriptCanOpenWindowsAutomatically = false;
  bool incognito = false;  // a non-persistent website data store (in-app browser "cleardata")
  // False: the web view serves none of the schemes registered for every web view (such as
  // "odlfile"), only its own handlers (a browser for pages of the open web).
  bool servesSharedSchemes = true;

  void setURLSchemeHandler(std::shared_ptr<URLSchemeHandler> handler, const std::string& scheme) {
    schemeHandlers[scheme] = std::move(handler);
  }
};

class WebViewNavigationDelegate {
 public:
  virtual ~WebViewNavigationDelegate() = default;
  // `decide` must be called exactly once.
  virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                               std::function<void(NavigationPolicy)> decide) = 0;
  virtual void didStartProvisionalNavigation(WebView&) {}
  virtual void didCommitNavigation(WebView&) {}
  virtual void didFinishNavigation(WebView&) {}
  virtual void didFailProvisionalNavigation(WebView&, const WebError&) {}
  virtual void didFailNavigation(WebView&, const WebError&) {}
  virtual void webContentProcessDidTerminate(WebView&) {}
};

struct WindowFeatures {
  std::optional<double> x, y, width, height;
};

class WebViewUIDelegate {
 public:
  virtual ~WebViewUIDelegate() = default;
  // Each completion must be called exactly once.
  virtual void runJavaScriptAlertPanel(WebView& webView, const std::string& message,
                                       std::function<void()> completion) = 0;
  virtual void runJavaScriptConfirmPanel(WebView& webView, const std::string& message,
                                         std::function<void(bool)> completion) = 0;
  virtual void runJavaScriptTextInputPanel(
      WebView& webView, const std::string& prompt, const std::string& defaultText,
      std::function<void(std::optional<std::string>)> completion) = 0;
  // Returns a new web view built with `configuration`, or null to refuse the new window.
  virtual std::shared_ptr<WebView> createWebView(WebView& webView,
                                                 const WebViewConfiguration& configuration,
                                                 const NavigationAction& action,
                                                 const WindowFeatures& features) {
    (void)webView, (void)configuration, (void)action, (void)features;
    return nullptr;
  }
  virtual void webViewDidClose(WebView&) {}
};

struct Cookie {
  std::string name, value, domain, path;
  bool isSessionOnly = false;
};

// The default website data store: website data and cookies.
class WebsiteDataStore {
 public:
  virtual ~WebsiteDataStore() = default;
  virtual void removeAllWebsiteData(std::function<void()> completion) = 0;
  virtual void getAllCookies(std::function<void(std::vector<Cookie>)> completion) = 0;
  virtual void deleteCookie(const Cookie& cookie, std::function<void()> completion) = 0;
};

// The scrolling of a web view's page: bouncing at the edges, the deceleration after a
// fling, and whether the user may scroll at all.
class ScrollView {
 public:
  virtual ~ScrollView() = default;
  virtual void setBounces(bool bounces) = 0;
  virtual bool bounces() const = 0;
  // Fast: a fling stops soon; otherwise the normal deceleration.
  virtual void setFastDeceleration(bool fast) = 0;
  virtual bool fastDeceleration() const = 0;
  virtual void setScrollEnabled(bool enabled) = 0;
  virtual bool isScrollEnabled() const = 0;
};

class WebView : public View {
 public:
  using EvaluationCompletion =
      std::function<void(const Value& result, const std::optional<WebError>& error)>;

  // Schemes the web view handles itself (a scheme handler cannot be installed for them).
  static bool handlesURLScheme(const std::string& scheme);

  virtual const WebViewConfiguration& configuration() const = 0;

  virtual void loadRequest(const URLRequest& request) = 0;
  virtual void loadFileURL(const std::string& fileURL, const std::string& readAccessURL) = 0;
  virtual void loadHTMLString(const std::string& html,
                              const std::optional<std::string>& baseURL) = 0;
  // The completion (may be empty) runs later on the main thread.
  virtual void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) = 0;
  // Evaluates statements that each call `callee` with literal arguments, "CALLEE(ARGS)", in
  // order: one statement as it stands, several as the array literal "[S1,S2,...]", whose
  // value is the array of their values. A backend may run them in an equivalent, cheaper
  // form when `callee` was declared with UserContentController::addCallTarget.
  virtual void evaluateCalls(const std::string& callee, const std::vector<std::string>& statements,
                             EvaluationCompletion completion);
  // The script evaluateCalls evaluates by default.
  static std::string callsScript(const std::vector<std::string>& statements);
  // Whether this web view's main frame can take shared payloads (SharedPayload.h), and
  // the hand-over: the payload reaches the page before any script evaluated after this
  // call, and only the main frame's page can take it, once, by its token.
  virtual bool takesSharedPayloads() const { return false; }
  virtual void sendSharedPayload(const SharedPayload& payload) { (void)payload; }

  virtual void reload() = 0;
  virtual void stopLoading() = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  virtual bool isLoading() const = 0;
  // The URL currently shown, or empty.
  virtual std::string url() const = 0;
  // The page title; absent when there is no document.
  virtual std::optional<std::string> title() const = 0;

  virtual void setCustomUserAgent(const std::optional<std::string>& userAgent) = 0;
  virtual void setInspectable(bool inspectable) = 0;
  virtual void setAllowsBackForwardNavigationGestures(bool allows) = 0;
  virtual void setAllowsLinkPreview(bool allows) = 0;
  virtual void setMinimumFontSize(double size) = 0;
  virtual ScrollView& scrollView() = 0;

  // Delegates are held weakly.
  virtual void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) = 0;
  virtual void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) = 0;
  virtual std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const = 0;
  virtual std::shared_ptr<WebViewUIDelegate> uiDelegate() const = 0;
};

// The scroll view of a view that has one (a web view), or null for any other view. Plugins
// use it on the engine's web view without knowing its concrete class.
ScrollView* scrollView(View* view);

}  // namespace odl
