#pragma once
// The web view on WebKitGTK: a WebKitWebView filling a frame-placed container (so that a
// web view can carry subviews, e.g. a toast), with its configuration, delegates, loads,
// script evaluation, navigation policy, page life cycle, JavaScript dialogs, permission
// requests, new windows and settings.

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/DeviceProfile.h"
#include "platform/DownloadOnlyNavigations.h"
#include "platform/WebView.h"
#include "platform/gtk/GtkViews.h"

namespace odl::gtk {

class WebKitEnvironment;
class GtkProcessPool;
class GtkUserContent;

// The page's scrolling in a WebKitWebView: no bounce is CSS overscroll-behavior "none" on the
// page, fast deceleration turns WebKit's momentum animation off, and a disabled scroll view
// swallows the user's scroll events (scripts still scroll).
class GtkScrollView final : public ScrollView {
 public:
  explicit GtkScrollView(WebKitWebView* webView);
  ~GtkScrollView() override;
  GtkScrollView(const GtkScrollView&) = delete;
  GtkScrollView& operator=(const GtkScrollView&) = delete;

  void setBounces(bool bounces) override;
  bool bounces() const override { return bounces_; }
  void setFastDeceleration(bool fast) override;
  bool fastDeceleration() const override { return fastDeceleration_; }
  void setScrollEnabled(bool enabled) override { scrollEnabled_ = enabled; }
  bool isScrollEnabled() const override { return scrollEnabled_; }

 private:
  static gboolean onScroll(GtkEventControllerScroll*, double, double, gpointer self);
  WebKitWebView* webView_;
  GtkEventController* scrollController_;  // owned by the web view widget
  WebKitUserStyleSheet* noBounceSheet_ = nullptr;
  bool bounces_ = true, fastDeceleration_ = false, scrollEnabled_ = true;
};

class GtkWebView final : public WidgetView<WebView>, public DownloadOnlyNavigations {
 public:
  // Creates the web view. `relatedView`, when given, is the web view whose page opened
  // this one (window.open): the new view shares its web process and session.
  static std::shared_ptr<GtkWebView> create(const Rect& frame,
                                            const WebViewConfiguration& configuration,
                                            const std::shared_ptr<WebKitEnvironment>& environment,
                                            WebKitWebView* relatedView);
  // The web view wrapping `webView`, or null.
  static GtkWebView* fromWebKit(WebKitWebView* webView);
  // While a page's new-window request is being served: the web view that asked.
  static WebKitWebView* openerForNewWebView();
  // Whether the console lines of the application's pages are written to the log ("console.log:
  // text (source:line)"); on by default. Pages of the open web (a view that serves none of
  // the shared schemes, such as the in-app browser's) are never written.
  static void setPageConsoleShown(bool shown);
  ~GtkWebView() override;

  WebKitWebView* webKitView() const { return webView_; }
  // The handler for a custom scheme: the configuration's, else the shared one.
  std::shared_ptr<URLSchemeHandler> schemeHandlerFor(const std::string& scheme) const;

  // WebView
  const WebViewConfiguration& configuration() const override { return configuration_; }
  void loadRequest(const URLRequest& request) override;
  void loadFileURL(const std::string& fileURL, const std::string& readAccessURL) override;
  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;
  void evaluateCalls(const std::string& callee, const std::vector<std::string>& statements,
                     EvaluationCompletion completion) override;
  bool takesSharedPayloads() const override;
  void sendSharedPayload(const SharedPayload& payload) override;
  void reload() override;
  void stopLoading() override;
  void goBack() override;
  void goForward() override;
  bool canGoBack() const override;
  bool canGoForward() const override;
  bool isLoading() const override;
  std::string url() const override;
  std::optional<std::string> title() const override;
  void setCustomUserAgent(const std::optional<std::string>& userAgent) override;
  void setInspectable(bool inspectable) override;
  // On an emulated device the application's web view also tells its page its safe-area
  // insets, which follow its frame (SafeAreaScript.h).
  void setFrame(const Rect& frame) override;
  // Whether any web view of the process may be inspectable (a packaged application's
  // users get no inspector unless it opts in); true until set.
  static void setInspectorAllowed(bool allowed);
  // Opens WebKit's inspector for an inspectable view (the context menu's "Inspect Element"
  // and Ctrl+Shift+I do). WebKit's developer extras, which slow every script of the page,
  // are turned on then and not before.
  void showInspector();
  void setAllowsBackForwardNavigationGestures(bool allows) override;
  void setAllowsLinkPreview(bool allows) override { allowsLinkPreview_ = allows; }
  void setMinimumFontSize(double size) override;
  ScrollView& scrollView() override { return scrollView_; }
  // The container's colour and WebKit's own page background, seen before a page paints.
  void setBackgroundColor(const Color& color) override;
  void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) override {
    navigationDelegate_ = std::move(delegate);
  }
  void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) override {
    uiDelegate_ = std::move(delegate);
  }
  std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const override {
    return navigationDelegate_.lock();
  }
  std::shared_ptr<WebViewUIDelegate> uiDelegate() const override { return uiDelegate_.lock(); }

  // DownloadOnlyNavigations: the URL's response is refused unless it became a download.
  void allowOnlyAsDownload(const std::string& url) override;

  // Whether a document finished loading since creation (used to wait for the first page).
  bool hasFinishedLoad() const { return finishedLoads_ > 0; }

  // Only create() constructs web views; the key keeps the constructor usable by make_shared.
  class ConstructionKey {
    friend class GtkWebView;
    ConstructionKey() = default;
  };
  GtkWebView(ConstructionKey, const Rect& frame, WebViewConfiguration configuration,
             WebKitWebView* webView, std::shared_ptr<GtkUserContent> content,
             std::shared_ptr<GtkProcessPool> pool, std::weak_ptr<WebKitEnvironment> environment);

 private:
  std::shared_ptr<GtkWebView> self();
  void connectSignals();
  // Loads asked for before the view first had a size wait until it has one (at most
  // kFirstSizeWait, for a view that is never shown): the page's first script, its
  // DOMContentLoaded and load then see the real viewport, not 0x0.
  static constexpr std::chrono::milliseconds kFirstSizeWait{1500};
  static constexpr guint kSizePollMs = 10;
  void whenSized(const std::string& url, std::function<void()> load);
  static gboolean onSizePoll(gpointer self);
  void startPendingLoad();
  void startRequest(const URLRequest& request);
  void applyUserAgent();
  // Start-page loads end with a timeout error when nothing arrived in time.
  void startLoadTimeout(double seconds);
  void onLoadTimeout();

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer self);
  // A response of a navigation allowed only as a download: refused (true) when it did not
  // become one.
  bool refusesResponse(WebKitPolicyDecision* decision);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer self);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void onClose(WebKitWebView*, gpointer self);
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  void writeConsoleLine(GVariant* parameters) const;
  void noteUserGesture(GVariant* parameters);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                gpointer self);
  static gboolean onInspectShortcut(GtkWidget* widget, GVariant*, gpointer);
  // Geolocation, notifications, camera and microphone, clipboard: asked through the
  // platform's WebPermissions (remembered per run); other kinds WebKit denies itself.
  static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer self);
  // A notification of the page (allowed to notify): shown on the desktop.
  static gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification,
                                     gpointer self);
  void addInspectShortcut();

  WebViewConfiguration configuration_;
  WebKitWebView* webView_;  // owned by the container widget
  std::shared_ptr<GtkUserContent> content_;
  std::shared_ptr<GtkProcessPool> pool_;
  std::weak_ptr<WebKitEnvironment> environment_;
  std::weak_ptr<WebViewNavigationDelegate> navigationDelegate_;
  std::weak_ptr<WebViewUIDelegate> uiDelegate_;
  std::string defaultUserAgent_;
  std::optional<std::string> customUserAgent_;
  // The URL of the navigation last allowed, and of the main frame's load while it is
  // provisional (WebKitGTK's own URL changes only at the commit).
  std::string lastAllowedURL_;
  std::string provisionalURL_;
  std::string hostLoadURL_;  // the load the host asked for, until its decision
  // Whether the user's latest input went to the main frame (GestureMessages.h).
  bool gestureInMainFrame_ = true;
  bool loadFailed_ = false;
  bool processTerminated_ = false;
  unsigned finishedLoads_ = 0;
  std::uint64_t loadSerial_ = 0;  // counts loads, so a late timer knows its load is gone
  std::uint64_t committedSerial_ = 0;
  bool timedOut_ = false;  // the cancellation that follows a timeout is not reported
  bool sized_ = false;     // the first size has come (or was waited for long enough)
  std::function<void()> pendingLoad_;
  std::string pendingURL_;
  SourceId sizeWatch_;
  std::chrono::steady_clock::time_point sizeWaitStart_;
  std::set<std::string> downloadOnlyURLs_;
  bool allowsLinkPreview_ = true;
  bool inspectable_ = false;
  void updateSafeArea(bool initial);
  bool followsSafeArea_ = false;  // the application's web view on an emulated device
  EdgeInsets safeArea_;
  GtkScrollView scrollView_;
};

// Turns a WebKit feature (by its identifier, such as "SuppressesIncrementalRendering") on or
// off; false when this WebKit has no such feature.
bool setWebKitFeature(WebKitSettings* settings, const char* identifier, bool enabled);

// Navigation types of WebKit as the integers the bridge uses.
int navigationTypeOf(WebKitNavigationType type);

}  // namespace odl::gtk
