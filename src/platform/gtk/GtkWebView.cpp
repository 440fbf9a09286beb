#include "platform/gtk/GtkWebView.h"

#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>

#include "base/Json.h"
#include "base/Log.h"
#include "base/VerboseLog.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "platform/WebPermissions.h"
#include "platform/gtk/Automation.h"
#include "platform/gtk/BridgeExtensionLocation.h"
#include "platform/gtk/BridgeMessages.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/GestureMessages.h"
#include "platform/gtk/GtkDialogs.h"
#include "platform/gtk/GtkDownloads.h"
#include "platform/gtk/GtkScriptDialog.h"
#include "platform/gtk/GtkUserContent.h"
#include "platform/gtk/GtkWebNotifications.h"
#include "platform/gtk/JscValue.h"
#include "platform/gtk/SafeAreaScript.h"
#include "platform/gtk/SoupHeaders.h"
#include "platform/gtk/WebErrors.h"
#include "platform/gtk/WebKitEnvironment.h"

namespace odl::gtk {
namespace {

constexpr const char* kWebViewKey = "odl-gtk-web-view";

// The web view whose page asked for a new window while its "create" signal runs: web
// views created meanwhile are related to it (same web process and session).
WebKitWebView*& openerBeingServed() {
  static WebKitWebView* opener = nullptr;
  return opener;
}

// Runs `task` on the main thread: at once when already there.
void onMain(std::function<void()> task) {
  if (!hasPlatform() || platform().runLoop().isMainThread()) {
    task();
  } else {
    platform().runLoop().post(std::move(task));
  }
}

// A policy decision that must be used or ignored exactly once. Dropped undecided, the
// navigation is cancelled (and the fault logged), so WebKit never waits forever.
class PendingPolicyDecision {
 public:
  explicit PendingPolicyDecision(WebKitPolicyDecision* decision)
      : decision_(GObjectRef<WebKitPolicyDecision>::retain(decision)) {}
  ~PendingPolicyDecision() {
    if (decided_) return;
    log("navigation decision was never made; the navigation is cancelled");
    webkit_policy_decision_ignore(decision_.get());
  }
  PendingPolicyDecision(const PendingPolicyDecision&) = delete;
  PendingPolicyDecision& operator=(const PendingPolicyDecision&) = delete;

  void decide(NavigationPolicy policy) {
    if (decided_) {
      log("navigation decision made twice; the second one is ignored");
      return;
    }
    decided_ = true;
    if (policy == NavigationPolicy::Allow) {
      webkit_policy_decision_use(decision_.get());
    } else {
      webkit_policy_decision_ignore(decision_.get());
    }
  }

 private:
  GObjectRef<WebKitPolicyDecision> decision_;
  bool decided_ = false;
};

struct PendingEvaluation {
  WebView::EvaluationCompletion completion;
};

// An evaluation through the bridge's web process extension; the script is kept for the
// fallback when no extension answers.
struct PendingPageEvaluation {
  std::string script;
  WebView::EvaluationCompletion completion;
};

void finishEvaluation(GObject* source, GAsyncResult* result, gpointer data);

Value valueOfReply(unsigned char kind, const char* text) {
  switch (kind) {
    case kResultString:
      return Value(std::string(text));
    case kResultJson: {
      auto parsed = parseJson(text);
      return parsed ? std::move(*parsed) : Value();
    }
    default:
      return Value();
  }
}

// WebKit's own evaluation, which lends the page a user gesture: only for a page that has no
// bridge extension to evaluate in.
void evaluateLendingAGesture(WebKitWebView* webView, const std::string& script,
                             WebView::EvaluationCompletion completion) {
  static bool warned = false;
  if (!std::exchange(warned, true)) {
    log("no bridge extension in the web process: script the host evaluates counts as the "
        "user's gesture there");
  }
  if (!completion) {
    webkit_web_view_evaluate_javascript(webView, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  webkit_web_view_evaluate_javascript(webView, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, &finishEvaluation,
                                      makeCallbackData<PendingEvaluation>(std::move(completion)));
}

void finishPageEvaluation(GObject* source, GAsyncResult* result, gpointer data) {
  auto pending = takeCallbackData<PendingPageEvaluation>(data);
  auto* webView = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(webView, result, &error);
  if (error) {
    const bool unhandled =
        g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
    const WebError failure = webErrorOf(error);
    g_error_free(error);
    if (unhandled) {
      evaluateLendingAGesture(webView, pending->script, std::move(pending->completion));
    } else if (pending->completion) {
      pending->completion(Value(), failure);
    }
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  unsigned char kind = kResultNone;
  const char* text = "";
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kEvaluateReplyType))) {
    g_variant_get(parameters, "(y&s)", &kind, &text);
  }
  if (pending->completion) {
    if (kind == kResultException) {
      pending->completion(
          Value(), WebError{WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED, "WebKitJavascriptError", text});
    } else {
      pending->completion(valueOfReply(kind, text), std::nullopt);
    }
  }
  g_object_unref(reply);
}

void finishEvaluation(GObject* source, GAsyncResult* result, gpointer data) {
  const auto pending = takeCallbackData<PendingEvaluation>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    pending->completion(Value(), webErrorOf(error));
    g_error_free(error);
  } else {
    pending->completion(valueFromJsc(value), std::nullopt);
  }
  if (value) g_object_unref(value);
}

}  // namespace

int navigationTypeOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationTypeLinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationTypeFormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationTypeBackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationTypeReload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationTypeFormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
    default:
      return NavigationTypeOther;
  }
}

namespace {

// The frame facts of a navigation action. WebKitGTK reports the user gesture, the type and
// whether a new window is asked for, but not the frame a navigation targets, and a sub-frame
// must never get a URL opened outside. So a navigation the user started (a click or a key
// press; script the host evaluates lends none, see evaluateJavaScript) in the main frame is
// reported as the top-level document's own and keeps its type; the web process extension says
// which frame the user's latest input went to (GestureMessages.h). Any other navigation is
// reported as a navigation of a sub-document (its main document is the page shown), which may
// load but is never opened outside; only a link the user activated in a sub-frame keeps its
// type. Which of those is in fact the main frame's shows when it starts loading:
// didStartProvisionalNavigation comes for the main frame only, with url() the new URL.
void describeFrameOf(WebKitNavigationAction* navigation, const std::string& pageURL,
                     bool gestureInMainFrame, NavigationAction& action) {
  const int type = navigationTypeOf(webkit_navigation_action_get_navigation_type(navigation));
  action.isUserGesture = webkit_navigation_action_is_user_gesture(navigation);
  if (action.isUserGesture && gestureInMainFrame) {
    action.navigationType = type;
    action.request.mainDocumentURL = action.request.url;
    return;
  }
  action.navigationType =
      type == NavigationTypeLinkActivated && !action.isUserGesture ? NavigationTypeOther : type;
  action.request.mainDocumentURL = pageURL;
}

}  // namespace

namespace {

// A phone's user agent: the same browser, marked "Mobile" where sites look for it.
std::string mobileUserAgent(std::string agent) {
  if (agent.find("Mobile") != std::string::npos) return agent;
  const auto safari = agent.find(" Safari/");
  if (safari == std::string::npos) return agent + " Mobile";
  return agent.insert(safari, " Mobile");
}

// The configuration's media, rendering and content-mode choices as WebKit settings.
void applyConfigurationSettings(WebKitSettings* settings, const WebViewConfiguration& config) {
  const auto media = static_cast<int>(config.mediaTypesRequiringUserActionForPlayback);
  const bool audioNeedsGesture = (media & static_cast<int>(MediaTypes::Audio)) != 0;
  const bool videoNeedsGesture = (media & static_cast<int>(MediaTypes::Video)) != 0;
  webkit_settings_set_media_playback_requires_user_gesture(settings,
                                                           audioNeedsGesture && videoNeedsGesture);
  setWebKitFeature(settings, "RequiresUserGestureForAudioPlayback", audioNeedsGesture);
  setWebKitFeature(settings, "RequiresUserGestureForVideoPlayback", videoNeedsGesture);
  webkit_settings_set_media_playback_allows_inline(settings, config.allowsInlineMediaPlayback);
  setWebKitFeature(settings, "SuppressesIncrementalRendering",
                   config.suppressesIncrementalRendering);
  switch (config.preferredContentMode) {
    case ContentMode::Mobile:
      setWebKitFeature(settings, "ShouldIgnoreMetaViewport", false);
      webkit_settings_set_user_agent(
          settings, mobileUserAgent(webkit_settings_get_user_agent(settings)).c_str());
      break;
    case ContentMode::Desktop:
      setWebKitFeature(settings, "ShouldIgnoreMetaViewport", true);
      break;
    case ContentMode::Recommended:
      break;
  }
}

// WebKit's autoplay policy for the media types that need a user gesture: none lets every
// medium play by itself, with sound; media whose audio needs a gesture may still start
// muted; otherwise WebKit's per-kind gesture settings decide.
WebKitAutoplayPolicy autoplayPolicyFor(MediaTypes typesNeedingGesture) {
  switch (typesNeedingGesture) {
    case MediaTypes::None:
    case MediaTypes::Video:
      return WEBKIT_AUTOPLAY_ALLOW;
    case MediaTypes::Audio:
    case MediaTypes::All:
      break;
  }
  return WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND;
}

}  // namespace

std::shared_ptr<GtkWebView> GtkWebView::create(
    const Rect& frame, const WebViewConfiguration& configuration,
    const std::shared_ptr<WebKitEnvironment>& environment, WebKitWebView* relatedView) {
  WebViewConfiguration config = configuration;
  if (!config.userContentController) {
    config.userContentController = std::make_shared<UserContentController>();
  }
  auto content = GtkUserContent::forController(config.userContentController);
  auto pool = std::dynamic_pointer_cast<GtkProcessPool>(config.processPool);
  if (!pool) pool = environment->defaultProcessPool();
  for (const auto& [scheme, handler] : config.schemeHandlers) {
    if (WebView::handlesURLScheme(scheme)) {
      log("a scheme handler cannot be installed for the built-in scheme \"" + scheme + "\"");
      continue;
    }
    pool->ensureScheme(scheme);
  }
  for (const auto& scheme : environment->sharedSchemes()) pool->ensureScheme(scheme);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(
      settings, config.javaScriptCanOpenWindowsAutomatically);
  applyConfigurationSettings(settings, config);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  auto policies =
      GObjectRef<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies(
          "autoplay", autoplayPolicyFor(config.mediaTypesRequiringUserActionForPlayback), nullptr));
  GObject* created = nullptr;
  if (relatedView) {
    created = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", relatedView,
                                    "user-content-manager", content->manager(), "settings",
                                    settings, "website-policies", policies.get(),
                                    "is-controlled-by-automation", automationEnabled(), nullptr));
  } else {
    GObjectRef<WebKitNetworkSession> session =
        config.incognito
            ? GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral())
            : GObjectRef<WebKitNetworkSession>::retain(environment->persistentSession());
    if (config.incognito) watchDownloads(session.get());
    created = G_OBJECT(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", pool->context(), "network-session", session.get(),
        "user-content-manager", content->manager(), "settings", settings, "website-policies",
        policies.get(), "is-controlled-by-automation", automationEnabled(), nullptr));
  }
  noteAutomationWebView(WEBKIT_WEB_VIEW(created));
  g_object_unref(settings);
  // The application's web view (not a browser for the open web) on an emulated device.
  const bool followsSafeArea = config.servesSharedSchemes && emulatedDevice();
  auto view = std::make_shared<GtkWebView>(ConstructionKey(), frame, std::move(config),
                                           WEBKIT_WEB_VIEW(created), std::move(content),
                                           std::move(pool), environment);
  if (followsSafeArea) {
    view->followsSafeArea_ = true;
    view->updateSafeArea(true);
  }
  return view;
}

void GtkWebView::setFrame(const Rect& frame) {
  WidgetView::setFrame(frame);
  updateSafeArea(false);
}

void GtkWebView::updateSafeArea(bool initial) {
  const DeviceProfile* device = emulatedDevice();
  if (!followsSafeArea_ || !device) return;
  const EdgeInsets insets = safeAreaInsetsOf(*device, frame());
  if (!initial && insets == safeArea_) return;
  safeArea_ = insets;
  // Documents loaded from now on start with these values; the current one gets them now.
  const std::string script = safeAreaScript(insets);
  content_->setBackendScript(script);
  if (!initial) {
    webkit_web_view_evaluate_javascript(webView_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

GtkWebView::GtkWebView(ConstructionKey, const Rect& frame, WebViewConfiguration configuration,
                       WebKitWebView* webView, std::shared_ptr<GtkUserContent> content,
                       std::shared_ptr<GtkProcessPool> pool,
                       std::weak_ptr<WebKitEnvironment> environment)
    : WidgetView(frame, "webview", GTK_WIDGET(webView)),
      configuration_(std::move(configuration)),
      webView_(webView),
      content_(std::move(content)),
      pool_(std::move(pool)),
      environment_(std::move(environment)),
      scrollView_(webView) {
  g_object_set_data(G_OBJECT(webView_), kWebViewKey, this);
  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  defaultUserAgent_ = webkit_settings_get_user_agent(settings);
  if (const auto& name = configuration_.applicationNameForUserAgent; name && !name->empty()) {
    defaultUserAgent_ += " " + *name;
  }
  applyUserAgent();
  connectSignals();
}

GtkWebView::~GtkWebView() {
  g_signal_handlers_disconnect_by_data(webView_, this);
  g_object_set_data(G_OBJECT(webView_), kWebViewKey, nullptr);
}

GtkWebView* GtkWebView::fromWebKit(WebKitWebView* webView) {
  return webView ? static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(webView), kWebViewKey))
                 : nullptr;
}

std::shared_ptr<GtkWebView> GtkWebView::self() {
  return std::static_pointer_cast<GtkWebView>(weak_from_this().lock());
}

std::shared_ptr<URLSchemeHandler> GtkWebView::schemeHandlerFor(const std::string& scheme) const {
  const auto it = configuration_.schemeHandlers.find(scheme);
  if (it != configuration_.schemeHandlers.end() && it->second) return it->second;
  if (!configuration_.servesSharedSchemes) return nullptr;
  const auto environment = environment_.lock();
  return environment ? environment->sharedSchemeHandler(scheme) : nullptr;
}

void GtkWebView::connectSignals() {
  g_signal_connect(webView_, "decide-policy", G_CALLBACK(&GtkWebView::onDecidePolicy), this);
  g_signal_connect(webView_, "load-changed", G_CALLBACK(&GtkWebView::onLoadChanged), this);
  g_signal_connect(webView_, "load-failed", G_CALLBACK(&GtkWebView::onLoadFailed), this);
  g_signal_connect(webView_, "web-process-terminated",
                   G_CALLBACK(&GtkWebView::onWebProcessTerminated), this);
  g_signal_connect(webView_, "script-dialog", G_CALLBACK(&GtkWebView::onScriptDialog), this);
  g_signal_connect(webView_, "create", G_CALLBACK(&GtkWebView::onCreate), this);
  g_signal_connect(webView_, "close", G_CALLBACK(&GtkWebView::onClose), this);
  g_signal_connect(webView_, "user-message-received", G_CALLBACK(&GtkWebView::onUserMessage), this);
  g_signal_connect(webView_, "context-menu", G_CALLBACK(&GtkWebView::onContextMenu), this);
  g_signal_connect(webView_, "permission-request", G_CALLBACK(&GtkWebView::onPermissionRequest),
                   this);
  g_signal_connect(webView_, "show-notification", G_CALLBACK(&GtkWebView::onShowNotification),
                   this);
  addInspectShortcut();
}

namespace {
std::atomic<bool> gPageConsoleShown{true};
}  // namespace

void GtkWebView::setPageConsoleShown(bool shown) {
  gPageConsoleShown = shown;
}

gboolean GtkWebView::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* view = static_cast<GtkWebView*>(self);
  const gchar* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kConsoleMessageName) == 0) {
    view->writeConsoleLine(webkit_user_message_get_parameters(message));
    return TRUE;
  }
  if (g_strcmp0(name, kUserGestureMessageName) == 0) {
    view->noteUserGesture(webkit_user_message_get_parameters(message));
    return TRUE;
  }
  return view->content_->receive(message);
}

void GtkWebView::noteUserGesture(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kUserGestureMessageType))) {
    return;
  }
  gboolean isMainFrame = FALSE;
  g_variant_get(parameters, kUserGestureMessageType, &isMainFrame);
  gestureInMainFrame_ = isMainFrame != FALSE;
}

// "console.warn: text (app://localhost/index.html:12)". The prefix keeps the page's text
// apart from the host's own lines, and the log escapes whatever could start another line.
void GtkWebView::writeConsoleLine(GVariant* parameters) const {
  if (!gPageConsoleShown || !configuration_.servesSharedSchemes || !parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kConsoleMessageType))) {
    return;
  }
  const gchar* method = nullptr;
  const gchar* text = nullptr;
  const gchar* source = nullptr;
  guint32 line = 0;
  g_variant_get(parameters, "(&s&s&su)", &method, &text, &source, &line);
  std::string entry = std::string("console.") + method + ": " + cutForLog(text);
  if (*source) entry += " (" + cutForLog(source, 256) + ":" + std::to_string(line) + ")";
  // The host's own statements (an application event such as "active" sent while the page
  // is still loading, before its bridge exists) end up in the console this way: that is the
  // host's information, shown with --verbose, not a line of the page's.
  const bool hostStatement = !*source && g_str_has_prefix(text, "exception nativeEvalAndFetch : ");
  if (hostStatement) {
    logInfo(entry);
  } else {
    log(entry);
  }
}

// ---- Loads and evaluation ----

void GtkWebView::whenSized(const std::string& url, std::function<void()> load) {
  if (sized_ || !hasPlatform()) {
    if (pool_) pool_->noteLoadStarted();
    load();
    return;
  }
  // The latest load replaces one still waiting, as a new navigation replaces the last.
  pendingLoad_ = std::move(load);
  pendingURL_ = url;
  if (sizeWatch_) return;
  sizeWaitStart_ = std::chrono::steady_clock::now();
  sizeWatch_ = SourceId(g_timeout_add(kSizePollMs, &GtkWebView::onSizePoll, this));
}

gboolean GtkWebView::onSizePoll(gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  // GTK gives a web view its size when its window is laid out, hidden or not.
  const bool sized = gtk_widget_get_width(GTK_WIDGET(view->webView_)) > 0 &&
                     gtk_widget_get_height(GTK_WIDGET(view->webView_)) > 0;
  if (!sized && std::chrono::steady_clock::now() - view->sizeWaitStart_ < kFirstSizeWait) {
    return G_SOURCE_CONTINUE;
  }
  view->sizeWatch_.release();
  view->startPendingLoad();
  return G_SOURCE_REMOVE;
}

void GtkWebView::startPendingLoad() {
  if (sized_) return;
  sized_ = true;
  sizeWatch_.reset();
  if (pool_) pool_->noteLoadStarted();
  pendingURL_.clear();
  if (auto load = std::exchange(pendingLoad_, nullptr)) load();
}

void GtkWebView::loadRequest(const URLRequest& request) {
  // WebKitGTK answers a load from a restricted port with a blank page, as if it had loaded:
  // report the failure instead.
  if (usesRestrictedPort(request.url)) {
    ++loadSerial_;
    platform().runLoop().post([weakSelf = std::weak_ptr<GtkWebView>(self())] {
      const auto view = weakSelf.lock();
      const auto delegate = view ? view->navigationDelegate_.lock() : nullptr;
      if (delegate) delegate->didFailProvisionalNavigation(*view, restrictedPortError());
    });
    return;
  }
  whenSized(request.url, [this, request] { startRequest(request); });
}

void GtkWebView::startRequest(const URLRequest& request) {
  // WebKitGTK loads top-level requests with GET; the method is not settable.
  WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
    for (const auto& [name, value] : request.headers) {
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    // The cache policy, as the request headers that ask caches for it.
    switch (request.cachePolicy) {
      case CachePolicy::ReloadIgnoringLocalCache:
        soup_message_headers_replace(headers, "Cache-Control", "no-cache");
        soup_message_headers_replace(headers, "Pragma", "no-cache");
        break;
      case CachePolicy::ReturnCacheDataElseLoad:
        soup_message_headers_replace(headers, "Cache-Control", "max-stale");
        break;
      case CachePolicy::UseProtocolCachePolicy:
        break;
    }
  }
  hostLoadURL_ = URL::escapedAsBrowser(request.url);
  webkit_web_view_load_request(webView_, uriRequest);
  g_object_unref(uriRequest);
  startLoadTimeout(request.timeoutSeconds);
}

void GtkWebView::startLoadTimeout(double seconds) {
  const std::uint64_t serial = ++loadSerial_;
  if (seconds <= 0 || !hasPlatform()) return;
  const std::weak_ptr<GtkWebView> weakSelf = self();
  platform().runLoop().postAfter(
      std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)), [weakSelf, serial] {
        const auto view = weakSelf.lock();
        if (view && view->loadSerial_ == serial) view->onLoadTimeout();
      });
}

void GtkWebView::onLoadTimeout() {
  // Only a load that has not shown anything yet times out, as a request does.
  if (!webkit_web_view_is_loading(webView_) || committedSerial_ == loadSerial_) return;
  timedOut_ = true;
  webkit_web_view_stop_loading(webView_);
  if (const auto delegate = navigationDelegate_.lock()) {
    delegate->didFailProvisionalNavigation(
        *this, WebError{-1001, "NSURLErrorDomain", "The request timed out."});
  }
}

void GtkWebView::setBackgroundColor(const Color& color) {
  WidgetView<WebView>::setBackgroundColor(color);
  const GdkRGBA rgba{static_cast<float>(color.red), static_cast<float>(color.green),
                     static_cast<float>(color.blue), static_cast<float>(color.alpha)};
  webkit_web_view_set_background_color(webView_, &rgba);
}

void GtkWebView::loadFileURL(const std::string& fileURL, const std::string&) {
  hostLoadURL_ = URL::escapedAsBrowser(fileURL);
  // WebKitGTK has no per-load read access: file URLs are readable as the user's files are.
  whenSized(fileURL, [this, fileURL] { webkit_web_view_load_uri(webView_, fileURL.c_str()); });
}

void GtkWebView::loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) {
  const std::string base = baseURL.value_or("");
  whenSized(base.empty() ? "about:blank" : base, [this, html, base] {
    webkit_web_view_load_html(webView_, html.c_str(), base.empty() ? nullptr : base.c_str());
  });
}

void GtkWebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
  // The bridge's extension runs it in the page (BridgeMessages.h): WebKit's own evaluation
  // would count it as the user's gesture for whatever it starts.
  // A GVariant string is UTF-8; ill-formed bytes read as WebKit reads them, U+FFFD.
  gchar* text = g_utf8_make_valid(script.data(), static_cast<gssize>(script.size()));
  WebKitUserMessage* message =
      webkit_user_message_new(kEvaluateMessageName, g_variant_new("(s)", text));
  g_free(text);
  webkit_web_view_send_message_to_page(webView_, message, nullptr, &finishPageEvaluation,
                                       makeCallbackData<PendingPageEvaluation>(
                                           PendingPageEvaluation{script, std::move(completion)}));
}

void GtkWebView::evaluateCalls(const std::string& callee,
                               const std::vector<std::string>& statements,
                               EvaluationCompletion completion) {
  const std::string callForm = content_->callFormScript(callee, statements);
  if (callForm.empty()) {
    WebView::evaluateCalls(callee, statements, std::move(completion));
    return;
  }
  evaluateJavaScript(callForm, std::move(completion));
}

bool GtkWebView::takesSharedPayloads() const {
  // The bridge's web process extension takes them (BridgeMessages.h).
  static const bool extensionFound = !bridgeExtensionDirectory().empty();
  return extensionFound;
}

void GtkWebView::sendSharedPayload(const SharedPayload& payload) {
  if (!payload.memory) return;
  GUnixFDList* descriptors = g_unix_fd_list_new();
  GError* error = nullptr;
  const int index = g_unix_fd_list_append(descriptors, payload.memory->descriptor(), &error);
  if (index < 0) {
    log(std::string("ERROR: A shared payload could not be handed to the page: ") +
        (error ? error->message : "no descriptor"));
    if (error) g_error_free(error);
    g_object_unref(descriptors);
    return;
  }
  const gboolean json = payload.kind == SharedPayload::Kind::Json ? TRUE : FALSE;
  GVariantBuilder texts;
  g_variant_builder_init(&texts, G_VARIANT_TYPE("a(stt)"));
  for (const SharedText& text : payload.texts) {
    g_variant_builder_add(&texts, "(stt)", text.pointer.c_str(), static_cast<guint64>(text.offset),
                          static_cast<guint64>(text.length));
  }
  GVariant* parameters = g_variant_new(kPayloadMessageType, payload.token.c_str(), json,
                                       static_cast<gint32>(index), &texts);
  // Sent on the same connection as every later evaluation, so it reaches the page first.
  webkit_web_view_send_message_to_page(
      webView_, webkit_user_message_new_with_fd_list(kPayloadMessageName, parameters, descriptors),
      nullptr, nullptr, nullptr);
  g_object_unref(descriptors);
}

void GtkWebView::reload() {
  webkit_web_view_reload(webView_);
}
void GtkWebView::stopLoading() {
  pendingLoad_ = nullptr;
  pendingURL_.clear();
  webkit_web_view_stop_loading(webView_);
}
void GtkWebView::goBack() {
  webkit_web_view_go_back(webView_);
}
void GtkWebView::goForward() {
  webkit_web_view_go_forward(webView_);
}
bool GtkWebView::canGoBack() const {
  return webkit_web_view_can_go_back(webView_);
}
bool GtkWebView::canGoForward() const {
  return webkit_web_view_can_go_forward(webView_);
}
bool GtkWebView::isLoading() const {
  return pendingLoad_ != nullptr || webkit_web_view_is_loading(webView_);
}

std::string GtkWebView::url() const {
  if (!provisionalURL_.empty()) return provisionalURL_;
  const char* uri = webkit_web_view_get_uri(webView_);
  if ((!uri || !*uri) && pendingLoad_) return pendingURL_;
  return uri ? uri : "";
}

std::optional<std::string> GtkWebView::title() const {
  // No document: nothing loaded yet, or the web process that held it is gone.
  if (processTerminated_ || url().empty()) return std::nullopt;
  const char* title = webkit_web_view_get_title(webView_);
  return std::string(title ? title : "");
}

// ---- Settings ----

void GtkWebView::applyUserAgent() {
  const std::string& agent = customUserAgent_ ? *customUserAgent_ : defaultUserAgent_;
  webkit_settings_set_user_agent(webkit_web_view_get_settings(webView_), agent.c_str());
}

void GtkWebView::setCustomUserAgent(const std::optional<std::string>& userAgent) {
  customUserAgent_ = userAgent;
  applyUserAgent();
}

namespace {
bool& inspectorAllowed() {
  static bool allowed = true;
  return allowed;
}
}  // namespace

void GtkWebView::setInspectorAllowed(bool allowed) {
  inspectorAllowed() = allowed;
}

void GtkWebView::setInspectable(bool inspectable) {
  inspectable_ = inspectable && inspectorAllowed();
  if (!inspectable_) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(webView_), FALSE);
  }
}

void GtkWebView::showInspector() {
  if (!inspectable_) return;
  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  const bool firstTime = !webkit_settings_get_enable_developer_extras(settings);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (firstTime) {
    // WebKit keeps console messages for the inspector only while the developer extras are
    // on: the page's earlier lines are written again, now that it keeps them.
    webkit_web_view_send_message_to_page(
        webView_, webkit_user_message_new(kConsoleReplayMessageName, nullptr), nullptr, nullptr,
        nullptr);
  }
  webkit_web_inspector_show(webkit_web_view_get_inspector(webView_));
}

gboolean GtkWebView::onContextMenu(WebKitWebView* webView, WebKitContextMenu* menu,
                                   WebKitHitTestResult*, gpointer self) {
  // Once the developer extras are on, WebKit offers its own "Inspect Element".
  if (!static_cast<GtkWebView*>(self)->inspectable_ ||
      webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(webView))) {
    return FALSE;
  }
  GSimpleAction* action = g_simple_action_new("inspect-element", nullptr);
  // The action holds the WebKit view, and finds its GtkWebView (if still there) when used.
  g_signal_connect_data(
      action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer view) {
        if (GtkWebView* owner = fromWebKit(WEBKIT_WEB_VIEW(view))) owner->showInspector();
      }),
      g_object_ref(webView), +[](gpointer view, GClosure*) { g_object_unref(view); },
      G_CONNECT_DEFAULT);
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                       G_ACTION(action), "Inspect Element", nullptr));
  g_object_unref(action);
  return FALSE;
}

gboolean GtkWebView::onInspectShortcut(GtkWidget* widget, GVariant*, gpointer) {
  GtkWebView* view = fromWebKit(WEBKIT_WEB_VIEW(widget));
  if (!view || !view->inspectable_) return FALSE;
  view->showInspector();
  return TRUE;
}

void GtkWebView::addInspectShortcut() {
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  // Before the page sees the keys, as in browsers.
  gtk_event_controller_set_propagation_phase(shortcuts, GTK_PHASE_CAPTURE);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(shortcuts),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control><Shift>i"),
                       gtk_callback_action_new(&GtkWebView::onInspectShortcut, nullptr, nullptr)));
  gtk_widget_add_controller(GTK_WIDGET(webView_), shortcuts);
}

void GtkWebView::setAllowsBackForwardNavigationGestures(bool allows) {
  webkit_settings_set_enable_back_forward_navigation_gestures(
      webkit_web_view_get_settings(webView_), allows);
}

void GtkWebView::setMinimumFontSize(double size) {
  webkit_settings_set_minimum_font_size(webkit_web_view_get_settings(webView_),
                                        static_cast<guint32>(std::max(0.0, size)));
}

// ---- Scrolling ----

bool setWebKitFeature(WebKitSettings* settings, const char* identifier, bool enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) != 0) continue;
    webkit_settings_set_feature_enabled(settings, feature, enabled);
    found = true;
  }
  webkit_feature_list_unref(features);
  return found;
}

GtkScrollView::GtkScrollView(WebKitWebView* webView)
    : webView_(webView),
      // Runs before WebKit sees the event, so a disabled scroll view can swallow it.
      scrollController_(gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES)) {
  gtk_event_controller_set_propagation_phase(scrollController_, GTK_PHASE_CAPTURE);
  g_signal_connect(scrollController_, "scroll", G_CALLBACK(&GtkScrollView::onScroll), this);
  gtk_widget_add_controller(GTK_WIDGET(webView_), scrollController_);
}

GtkScrollView::~GtkScrollView() {
  g_signal_handlers_disconnect_by_data(scrollController_, this);
  if (noBounceSheet_) webkit_user_style_sheet_unref(noBounceSheet_);
}

gboolean GtkScrollView::onScroll(GtkEventControllerScroll*, double, double, gpointer self) {
  return static_cast<GtkScrollView*>(self)->scrollEnabled_ ? FALSE : TRUE;
}

void GtkScrollView::setBounces(bool bounces) {
  if (bounces == bounces_) return;
  bounces_ = bounces;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView_);
  if (!noBounceSheet_) {
    noBounceSheet_ = webkit_user_style_sheet_new(
        "html, body { overscroll-behavior: none !important; }",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  }
  if (bounces) {
    webkit_user_content_manager_remove_style_sheet(manager, noBounceSheet_);
  } else {
    webkit_user_content_manager_add_style_sheet(manager, noBounceSheet_);
  }
}

void GtkScrollView::setFastDeceleration(bool fast) {
  fastDeceleration_ = fast;
  setWebKitFeature(webkit_web_view_get_settings(webView_), "MomentumScrollingAnimator", !fast);
}

// ---- Signals ----

gboolean GtkWebView::onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return view->refusesResponse(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isRefusedNavigationLoad(webView))
    return FALSE;  // fails at once: no scheme serves it
  const auto delegate = view->navigationDelegate_.lock();
  const auto keep = view->self();
  if (!delegate || !keep) return FALSE;

  WebKitNavigationAction* navigation = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(navigation);
  NavigationAction action;
  // WebKit hands some URLs over unescaped ("?tags[]=1"): escape them as a browser would.
  action.request.url = URL::escapedAsBrowser(webkit_uri_request_get_uri(uriRequest));
  if (const char* method = webkit_uri_request_get_http_method(uriRequest)) {
    action.request.httpMethod = method;
  }
  action.request.headers = headersOf(webkit_uri_request_get_http_headers(uriRequest));
  describeFrameOf(navigation, view->url(), view->gestureInMainFrame_, action);
  // The host's own load is the main frame's, and so is a redirect while the main frame's
  // load is provisional (it continues that load).
  const bool hostLoad = !view->hostLoadURL_.empty() && view->hostLoadURL_ == action.request.url;
  if (hostLoad) view->hostLoadURL_.clear();
  if (hostLoad ||
      (webkit_navigation_action_is_redirect(navigation) && !view->provisionalURL_.empty())) {
    action.request.mainDocumentURL = action.request.url;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    action.targetFrameIsMain = action.request.mainDocumentURL == action.request.url;
  }

  auto pending = std::make_shared<PendingPolicyDecision>(decision);
  // A WebDriver session waits for the page load of its navigation, which a refused one
  // never starts: a load that fails at once ends the wait, and the page stays as it was.
  const bool driven = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                      webkit_web_view_is_controlled_by_automation(webView);
  const std::weak_ptr<GtkWebView> weakView = keep;
  delegate->decidePolicyForNavigationAction(
      *view, action,
      [pending, weakView, driven, url = action.request.url](NavigationPolicy policy) {
        onMain([pending, policy, weakView, driven, url] {
          const auto decidedView = weakView.lock();
          if (decidedView && policy == NavigationPolicy::Allow) decidedView->lastAllowedURL_ = url;
          pending->decide(policy);
          if (policy == NavigationPolicy::Cancel && driven && decidedView) {
            noteRefusedNavigation(url);
            webkit_web_view_load_uri(decidedView->webView_, kRefusedNavigationURI);
          }
        });
      });
  return TRUE;
}

void GtkWebView::allowOnlyAsDownload(const std::string& url) {
  downloadOnlyURLs_.insert(url);
}

bool GtkWebView::refusesResponse(WebKitPolicyDecision* decision) {
  if (downloadOnlyURLs_.empty()) return false;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const std::string url = URL::escapedAsBrowser(
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
  if (downloadOnlyURLs_.erase(url) == 0) return false;
  log("Navigation to '" + url.substr(0, 200) + "' refused: only a download may come from it");
  webkit_policy_decision_ignore(decision);
  return true;
}

void GtkWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  const auto keep = view->self();
  const auto delegate = view->navigationDelegate_.lock();
  // The load that ends a driver's wait for a refused navigation is no navigation.
  if (isRefusedNavigationLoad(view->webView_)) return;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      view->loadFailed_ = false;
      // WebKitGTK shows a page's own navigation under its new URL only from the commit on;
      // until then url() is that of the navigation just allowed, as the platform reports it.
      view->provisionalURL_ = view->lastAllowedURL_;
      if (delegate) delegate->didStartProvisionalNavigation(*view);
      break;
    case WEBKIT_LOAD_COMMITTED:
      view->provisionalURL_.clear();
      view->processTerminated_ = false;
      view->committedSerial_ = view->loadSerial_;
      if (delegate) delegate->didCommitNavigation(*view);
      break;
    case WEBKIT_LOAD_FINISHED:
      // WebKit also ends a failed load with "finished"; a failed navigation does not finish.
      if (std::exchange(view->loadFailed_, false)) break;
      ++view->finishedLoads_;
      if (delegate) delegate->didFinishNavigation(*view);
      break;
    case WEBKIT_LOAD_REDIRECTED:
      view->provisionalURL_ = view->lastAllowedURL_;
      break;
  }
}

gboolean GtkWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingURI,
                                  GError* error, gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  const auto keep = view->self();
  view->loadFailed_ = true;
  view->provisionalURL_.clear();
  if (failingURI && std::string_view(failingURI) == kRefusedNavigationURI) return TRUE;
  const WebError webError = webErrorOf(error);
  // The timeout already reported this load's failure; its cancellation is no news.
  if (std::exchange(view->timedOut_, false) && webError.isCancellation) return TRUE;
  if (const auto delegate = view->navigationDelegate_.lock()) {
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
      delegate->didFailProvisionalNavigation(*view, webError);
    } else {
      delegate->didFailNavigation(*view, webError);
    }
  }
  return TRUE;  // no built-in error page: the engine decides what to show
}

void GtkWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  const auto keep = view->self();
  view->processTerminated_ = true;
  if (const auto delegate = view->navigationDelegate_.lock()) {
    delegate->webContentProcessDidTerminate(*view);
  }
}

gboolean GtkWebView::onScriptDialog(WebKitWebView* webView, WebKitScriptDialog* dialog,
                                    gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  const auto keep = view->self();
  const auto delegate = view->uiDelegate_.lock();
  // Without a UI delegate the page gets the default answers at once.
  if (!delegate || !keep) {
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
  }
  const std::string message = webkit_script_dialog_get_message(dialog);
  // A WebDriver session answers only WebKit's own dialog: it is made too, hidden.
  const bool shadowed = webkit_web_view_is_controlled_by_automation(webView);
  auto pending = std::make_shared<PendingScriptDialog>(webView, dialog, shadowed);
  GtkWindow* const previousAlert = lastPresentedAlert();
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      delegate->runJavaScriptAlertPanel(*view, message,
                                        [pending] { onMain([pending] { pending->close(); }); });
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      delegate->runJavaScriptConfirmPanel(*view, message, [pending](bool confirmed) {
        onMain([pending, confirmed] { pending->confirm(confirmed); });
      });
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
      delegate->runJavaScriptTextInputPanel(
          *view, message, defaultText ? defaultText : "",
          [pending](std::optional<std::string> text) {
            onMain([pending, text = std::move(text)] { pending->prompt(text); });
          });
      break;
    }
    default:
      break;
  }
  GtkWindow* const presented = lastPresentedAlert();
  pending->setHostWindow(presented != previousAlert ? presented : nullptr);
  return shadowed ? FALSE : TRUE;
}

namespace {

// The kind of question a WebKit permission request asks; nothing for the kinds WebKit
// answers itself (denied): pointer lock, media keys, website data access and others.
std::optional<WebPermissionKind> permissionKindOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return WebPermissionKind::Geolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return WebPermissionKind::Notifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return WebPermissionKind::Clipboard;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media) ||
                       webkit_user_media_permission_is_for_display_device(media);
    if (audio && video) return WebPermissionKind::CameraAndMicrophone;
    return video ? WebPermissionKind::Camera : WebPermissionKind::Microphone;
  }
  return std::nullopt;
}

// "scheme://host[:port]" of the page that asks.
std::string originOfPage(const std::string& pageURL) {
  const auto url = URL::parseAsBrowser(pageURL);
  if (!url || !url->host()) return url ? url->scheme() + ":" : "null";
  std::string origin = url->scheme() + "://" + *url->host();
  if (const auto port = url->port()) origin += ":" + std::to_string(*port);
  return origin;
}

}  // namespace

gboolean GtkWebView::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                         gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  const auto kind = permissionKindOf(request);
  const auto permissions = hasPlatform() ? platform().service<WebPermissions>() : nullptr;
  if (!kind || !permissions) return FALSE;
  auto held = GObjectRef<WebKitPermissionRequest>::retain(request);
  permissions->decide(*kind, originOfPage(view->url()), [held](bool granted) {
    if (granted) {
      webkit_permission_request_allow(held.get());
    } else {
      webkit_permission_request_deny(held.get());
    }
  });
  return TRUE;
}

gboolean GtkWebView::onShowNotification(WebKitWebView*, WebKitNotification* notification,
                                        gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  const auto notifications = hasPlatform() ? platform().service<GtkWebNotifications>() : nullptr;
  return notifications && notifications->show(notification, originOfPage(view->url()));
}

GtkWidget* GtkWebView::onCreate(WebKitWebView* webView, WebKitNavigationAction* navigation,
                                gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  const auto keep = view->self();
  const auto delegate = view->uiDelegate_.lock();
  if (!delegate || !keep) return nullptr;

  NavigationAction action;
  WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(navigation);
  action.request.url = webkit_uri_request_get_uri(uriRequest);
  action.request.mainDocumentURL = action.request.url;
  action.navigationType =
      navigationTypeOf(webkit_navigation_action_get_navigation_type(navigation));
  action.isUserGesture = webkit_navigation_action_is_user_gesture(navigation);

  WebKitWebView* previousOpener = std::exchange(openerBeingServed(), webView);
  const auto created =
      delegate->createWebView(*view, view->configuration_, action, WindowFeatures{});
  openerBeingServed() = previousOpener;
  if (!created) return nullptr;
  auto* newView = dynamic_cast<GtkWebView*>(created.get());
  if (!newView) {
    log("the new window's web view is not a desktop web view; the window is refused");
    return nullptr;
  }
  // The new view stays owned by whoever holds `created`; WebKit takes no reference.
  return GTK_WIDGET(newView->webView_);
}

void GtkWebView::onClose(WebKitWebView*, gpointer data) {
  auto* view = static_cast<GtkWebView*>(data);
  const auto keep = view->self();
  if (const auto delegate = view->uiDelegate_.lock()) delegate->webViewDidClose(*view);
}

WebKitWebView* GtkWebView::openerForNewWebView() {
  return openerBeingServed();
}

}  // namespace odl::gtk
