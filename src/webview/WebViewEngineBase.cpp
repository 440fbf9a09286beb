/*
 * Holds the parts of a web view engine that do not depend on how the application is served. A
 * subclass builds the view with makeWebView, stores it in `engineWebView_`, and then calls
 * giveRolesToHost and subscribeToForeground, both of which need the engine to be owned by a
 * shared_ptr. From then on the view's navigation callbacks become plugin notifications or go
 * through loadFailed, which shows the host's error page. Coming to the foreground reloads a view
 * that lost its content.
 */
#include "webview/WebViewEngineBase.h"

#include "base/Log.h"
#include "base/VerboseLog.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "webview/ODLEngineSupport.h"

namespace odl {
namespace {

std::string orNull(const std::string& text) {
  return text.empty() ? "(null)" : text;
}

}  // namespace

void appendUserAgent(WebViewConfiguration& configuration, const Dictionary& settings) {
  if (ondrelSettingForKey(settings, pref::OverrideUserAgent) != nullptr) return;
  if (const auto append = ondrelStringSettingForKey(settings, pref::AppendUserAgent)) {
    // `name` refers to the field being assigned. The joined text is complete before the
    // assignment, so "Base" with "App/1" becomes "Base App/1", and an absent or empty name becomes
    // just "App/1".
    const auto& name = configuration.applicationNameForUserAgent;
    configuration.applicationNameForUserAgent =
        name && !name->empty() ? *name + " " + *append : *append;
  }
}

std::string withQueryAndFragmentOf(std::string target, const class URL& from) {
  const auto reapply = [&target](const std::optional<std::string>& part, const char* mark) {
    if (!part) return;
    const auto parsed = URL::parse(target);
    const auto resolved = parsed ? parsed->resolve(mark + *part) : std::nullopt;
    if (resolved) target = resolved->absoluteString();
  };
  reapply(from.query(), "?");
  reapply(from.fragment(), "#");
  return target;
}

WebViewEngineBase::WebViewEngineBase(std::string engineName) : engineName_(std::move(engineName)) {}

WebViewEngineBase::~WebViewEngineBase() = default;

// ---- Building ----

std::shared_ptr<WebView> WebViewEngineBase::makeWebView(
    const Rect& frame, const WebViewConfiguration& configuration, const Dictionary& settings,
    std::shared_ptr<WebViewUIDelegate> uiDelegate) const {
  auto webView = platform().createWebView(frame, configuration);
  if (!webView) {
    log(engineName_ + " could not create the web view");
    return nullptr;
  }
  // The view is returned, not stored: the caller has to put it in `engineWebView_` before giving
  // out roles.
  webView->setUIDelegate(std::move(uiDelegate));
  if (const auto userAgent = ondrelStringSettingForKey(settings, pref::OverrideUserAgent)) {
    webView->setCustomUserAgent(*userAgent);
  }
  webView->setInspectable(ondrelBoolSettingForKey(settings, pref::InspectableWebview, true));
  return webView;
}

// Must run after `engineWebView_` is set, since it is dereferenced unchecked. A host that is no UI
// delegate leaves the one set by makeWebView in place.
void WebViewEngineBase::giveRolesToHost(UserContentController& controller,
                                        const std::function<std::shared_ptr<ScriptMessageHandler>(
                                            std::shared_ptr<ScriptMessageHandler>)>& weakHandler) {
  const auto host = viewController();
  WebView& webView = *engineWebView_;
  if (const auto hostUIDelegate = std::dynamic_pointer_cast<WebViewUIDelegate>(host)) {
    webView.setUIDelegate(hostUIDelegate);
  }
  if (const auto hostNavigation = std::dynamic_pointer_cast<WebViewNavigationDelegate>(host)) {
    webView.setNavigationDelegate(hostNavigation);
  } else {
    webView.setNavigationDelegate(std::static_pointer_cast<WebViewNavigationDelegate>(
        std::static_pointer_cast<WebViewEngineBase>(shared_from_this())));
  }
  if (const auto hostHandler = std::dynamic_pointer_cast<ScriptMessageHandler>(host)) {
    controller.addScriptMessageHandler(weakHandler(hostHandler), kBridgeMessageName);
  }
}

void WebViewEngineBase::subscribeToForeground() {
  // The engine owns the subscription, so the callback holds the engine weakly; a strong pointer
  // would form a cycle and keep the engine alive.
  const std::weak_ptr<WebViewEngineBase> weakSelf =
      std::static_pointer_cast<WebViewEngineBase>(shared_from_this());
  foregroundSubscription_ = platform().notificationCenter().addObserver(
      UIApplicationWillEnterForegroundNotification, [weakSelf](const Notification&) {
        if (const auto engine = weakSelf.lock()) engine->onAppWillEnterForeground();
      });
}

// ---- Settings and delegates ----

void WebViewEngineBase::updateWithInfo(const Dictionary& info) {
  if (const Value* preferences = info.find(kODLWebViewEngineWebViewPreferences);
      preferences && preferences->isDictionary()) {
    updateSettings(preferences->asDictionary());
  }
}

// Does nothing before the web view exists. Expired delegates leave the current ones in place, and
// null handlers are skipped. Unlike in giveRolesToHost, handlers are registered as given, without
// a weak wrapper.
void WebViewEngineBase::updateWithDelegates(const ODLWebViewEngineDelegates& delegates) {
  if (!engineWebView_) return;
  const auto& controller = engineWebView_->configuration().userContentController;
  for (const auto& [name, handler] : delegates.scriptMessageHandlers) {
    if (handler && controller) controller->addScriptMessageHandler(handler, name);
  }
  if (!delegates.navigationDelegate.expired()) {
    engineWebView_->setNavigationDelegate(delegates.navigationDelegate);
  }
  if (!delegates.uiDelegate.expired()) engineWebView_->setUIDelegate(delegates.uiDelegate);
}

// ---- Scripts ----

void WebViewEngineBase::evaluateJavaScript(const std::string& script,
                                           WebView::EvaluationCompletion completion) {
  if (engineWebView_) {
    engineWebView_->evaluateJavaScript(script, std::move(completion));
    return;
  }
  if (!completion) return;
  // The error is posted to the run loop instead of being delivered inside this call. The name is
  // copied, so the callback does not depend on the engine still existing.
  platform().runLoop().post([completion = std::move(completion), domain = engineName_] {
    completion(Value(), WebError{0, domain, "The engine has no web view"});
  });
}

std::string WebViewEngineBase::URL() {
  return engineWebView_ ? engineWebView_->url() : std::string();
}

// ---- Page notifications and failures ----

void WebViewEngineBase::didStartProvisionalNavigation(WebView& webView) {
  platform().notificationCenter().post(ODLPluginResetNotification,
                                       static_cast<const View*>(&webView));
}

void WebViewEngineBase::didFinishNavigation(WebView& webView) {
  loadingErrorPage_ = false;
  platform().notificationCenter().post(ODLPageDidLoadNotification,
                                       static_cast<const View*>(&webView));
}

void WebViewEngineBase::didFailProvisionalNavigation(WebView&, const WebError& error) {
  loadFailed(error);
}

void WebViewEngineBase::didFailNavigation(WebView&, const WebError& error) {
  loadFailed(error);
}

void WebViewEngineBase::loadFailed(const WebError& error) {
  // A navigation replaced by another one, or stopped by a policy decision, did not fail:
  // the error page must not cover the page that replaced it.
  if (error.isCancellation) return;
  const std::string message = "Failed to load webpage with error: " + error.localizedDescription;
  log(message);
  // The flag gives each error page one attempt. A first failure sets it and loads the page; if
  // that load fails too, this branch clears it and loads nothing. didFinishNavigation also clears
  // it, so a later failure shows the error page again.
  if (loadingErrorPage_) {
    // The error page itself failed: showing it again would fail again.
    loadingErrorPage_ = false;
  } else if (const auto target = errorPageURL(viewController(), message)) {
    log(*target);
    // Set before the load starts, so that a failure reported for the error page finds it set.
    loadingErrorPage_ = true;
    URLRequest request;
    request.url = *target;
    loadRequest(request);
  }
  // Reached on both branches, so a failing error page is reported to the engine as well.
  loadFailureShown(message);
}

void WebViewEngineBase::loadFailureShown(const std::string&) {}

// ---- Recovery ----

void WebViewEngineBase::webContentProcessDidTerminate(WebView& webView) {
  webView.reload();
}

bool WebViewEngineBase::shouldReloadWebView() {
  if (!engineWebView_) return false;
  return shouldReloadWebView(engineWebView_->url(), engineWebView_->title());
}

bool WebViewEngineBase::shouldReloadWebView(const std::string& location,
                                            const std::optional<std::string>& title) {
  const bool reload = !title || location == "about:blank";
  log(engineName_ + " shouldReloadWebView::");
  log(engineName_ + " shouldReloadWebView title: " + title.value_or("(null)"));
  log(engineName_ + " shouldReloadWebView location: " + orNull(location));
  log(engineName_ + strprintf(" shouldReloadWebView reload: %u", reload ? 1u : 0u));
  return reload;
}

void WebViewEngineBase::onAppWillEnterForeground() {
  if (!shouldReloadWebView()) return;
  log(engineName_ + " reloading!");
  if (engineWebView_) engineWebView_->reload();
}

}  // namespace odl
