/*
 * Serves a folder of the application to its web view under a scheme and host of its own. Starting
 * up fixes the origin, the folder and the scheme handler before the view is created, because the
 * scripts and the configuration depend on them. Afterwards file URLs are rewritten to that origin,
 * so page loads go through the handler. Page actions can switch the served folder, which reloads
 * the origin, or store a snapshot's name for the next start. Script messages and navigation
 * decisions come back to the engine unless the host has taken over those roles.
 */
#include "wkengine/ODLWKWebViewEngine.h"

#include <filesystem>
#include <system_error>

#include "base/Expected.h"
#include "base/Log.h"
#include "base/VerboseLog.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPluginResult.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "platform/AppFolders.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "webview/ODLEngineSupport.h"
#include "webview/ODLJavaScriptDialogDelegate.h"
#include "webview/ODLURLSchemeHandler.h"
#include "wkengine/ODLWKProcessPoolFactory.h"
#include "wkengine/ODLWKStartPath.h"
#include "wkengine/ODLWKUserScripts.h"
#include "wkengine/QNBAssetHandler.h"

namespace odl {

ODL_REGISTER_CLASS(ODLWKWebViewEngine)

namespace {

constexpr const char* kStopScrollMessageName = "stopScroll";
constexpr const char* kDefaultScheme = "quenby";

// Gives nothing when the name is absent or is not text; dialogs and the failure alert use it as
// their title.
std::optional<std::string> displayName() {
  const Value* name = platform().mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
  return name && name->isString() ? std::optional(name->asString()) : std::nullopt;
}

// URLs that belong to another application: handed to the system, never loaded here.
bool opensInAnotherApp(const std::string& url) {
  const auto parsed = URL::parse(url);
  if (!parsed) return false;
  const std::string scheme = parsed->scheme();
  return scheme == "tel" || scheme == "mailto" || scheme == "facetime" || scheme == "sms" ||
         scheme == "maps";
}

}  // namespace

ODLWKWebViewEngine::ODLWKWebViewEngine() : WebViewEngineBase("ODLWKWebViewEngine") {
  registerAction("getServerBasePath", &ODLWKWebViewEngine::getServerBasePath);
  registerAction("setServerBasePath", &ODLWKWebViewEngine::setServerBasePath);
  registerAction("persistServerBasePath", &ODLWKWebViewEngine::persistServerBasePath);
}

ODLWKWebViewEngine::~ODLWKWebViewEngine() = default;

// Only remembers the frame. The web view is created in pluginInitialize, so true here does not
// mean that a view exists.
bool ODLWKWebViewEngine::initWithFrame(const Rect& frame) {
  frame_ = frame;
  return true;
}

// ---- Configuration ----

WebViewConfiguration ODLWKWebViewEngine::createConfigurationFromSettings(
    const Dictionary* settings) const {
  WebViewConfiguration configuration;
  configuration.processPool = ODLWKProcessPoolFactory::sharedFactory().sharedProcessPool();
  configuration.mediaTypesRequiringUserActionForPlayback = MediaTypes::None;
  // Without settings the configuration carries just the shared pool and the playback rule. The
  // content controller and the scheme handler are never set here; pluginInitialize adds them.
  if (settings == nullptr) return configuration;

  if (!ondrelBoolSettingForKey(*settings, pref::WKSuspendInBackground, true)) {
    // The desktop never lowers a hidden web view's priority, so the web content already
    // runs as if it were in the foreground.
    logInfo("iOS 12.2+ detected");
  }
  appendUserAgent(configuration, *settings);
  configuration.allowsInlineMediaPlayback =
      ondrelBoolSettingForKey(*settings, pref::AllowInlineMediaPlayback, true);
  configuration.suppressesIncrementalRendering =
      ondrelBoolSettingForKey(*settings, pref::SuppressesIncrementalRendering, false);
  configuration.allowsAirPlayForMediaPlayback =
      ondrelBoolSettingForKey(*settings, pref::MediaPlaybackAllowsAirPlay, true);
  return configuration;
}

// ---- Building the web view ----

void ODLWKWebViewEngine::pluginInitialize() {
  const auto host = viewController();
  const Dictionary settings = host ? host->settings() : Dictionary();
  // Must come first: it sets `localServer_`, which the injected scripts and the media relay below
  // take as the origin.
  const std::string scheme = chooseSchemeAndOrigin(settings);
  Platform& current = platform();
  basePath_ = getStartPath(settings, current.mainBundle(), current.userDefaults(),
                           current.directories().library());
  uiDelegate_ = std::make_shared<ODLWKWebViewUIDelegate>(displayName());

  // The controller, its scripts and the scheme handler all go into the configuration before
  // createWebView, which builds the view from it.
  auto controller = createUserContentController(settings);
  WebViewConfiguration configuration = createConfigurationFromSettings(&settings);
  configuration.userContentController = controller;
  handler_ = std::make_shared<QNBAssetHandler>(basePath_, scheme);
  configuration.setURLSchemeHandler(handler_, scheme);
  // The lookup passed to the relay refers to the handler weakly, so it does not prolong the
  // handler's life; once the handler is gone, it finds no file.
  const std::weak_ptr<QNBAssetHandler> handler = handler_;
  relayMedia(*controller, localServer_,
             [handler](const std::string& url) -> std::optional<std::filesystem::path> {
               const auto served = handler.lock();
               const auto path = served ? served->filePathForURL(url) : std::nullopt;
               return path ? std::optional<std::filesystem::path>(*path) : std::nullopt;
             });
  // Without a view there is nobody to give roles or settings to, and no reason to watch for the
  // foreground.
  if (!createWebView(std::move(configuration), settings)) return;
  giveRolesToHost(*controller, [](std::shared_ptr<ScriptMessageHandler> handler) {
    return std::make_shared<ODLWKWeakScriptMessageHandler>(handler);
  });
  updateSettings(settings);

  logInfo("ODLWKWebViewEngine will reload WKWebView if required on resume");
  subscribeToForeground();
  logInfo("Using Quenby WKWebView");
}

std::string ODLWKWebViewEngine::chooseSchemeAndOrigin(const Dictionary& settings) {
  std::string scheme = ondrelStringSettingForKey(settings, pref::iosScheme).value_or(std::string());
  // Schemes the web view serves itself (http, https, file, ...) cannot get a handler.
  if (scheme.empty() || WebView::handlesURLScheme(scheme)) scheme = kDefaultScheme;
  const std::string hostname =
      ondrelStringSettingForKey(settings, pref::Hostname).value_or("localhost");
  localServer_ = scheme + "://" + hostname;
  // The host learns the scheme, so the navigation filter lets the engine's own origin load.
  if (const auto host = viewController()) host->setAppScheme(scheme);
  return scheme;
}

// Needs `localServer_` to be set and the engine to be owned by a shared_ptr. A script whose source
// could not be obtained is left out and the others are still added.
std::shared_ptr<UserContentController> ODLWKWebViewEngine::createUserContentController(
    const Dictionary& settings) {
  auto controller = std::make_shared<UserContentController>();
  const auto self = std::static_pointer_cast<ScriptMessageHandler>(
      std::static_pointer_cast<ODLWKWebViewEngine>(shared_from_this()));
  // One wrapper serves both message names; didReceiveScriptMessage tells them apart by name.
  const auto weakHandler = std::make_shared<ODLWKWeakScriptMessageHandler>(self);
  controller->addScriptMessageHandler(weakHandler, kBridgeMessageName);
  controller->addScriptMessageHandler(weakHandler, kStopScrollMessageName);
  controller->addCallTarget(kAnswerCallee);
  logInfo("ODLWKWebViewEngine: trying to inject XHR polyfill");

  const Bundle& bundle = platform().mainBundle();
  if (auto script = wkPluginScript(bundle, localServer_)) {
    // The two flags ask for injection at document start and in the main frame only.
    controller->addUserScript(UserScript{std::move(*script), true, true});
  }
  // The page gets these variables only when the keyboard plugin's class is registered, so their
  // absence tells it that there is no such plugin. With "KeyboardResize" false the script ends in
  // "keyboardResizes=false".
  if (ODLClassRegistry::shared().contains("ODLQuenbyKeyboard")) {
    const bool resizes = ondrelBoolSettingForKey(settings, pref::KeyboardResize, true);
    controller->addUserScript(UserScript{
        std::string("window.Quenby = window.Quenby || {};window.Quenby.keyboardPlugin=true;"
                    "window.Quenby.keyboardResizes=") +
            (resizes ? "true" : "false"),
        true, true});
  }
  if (ondrelBoolSettingForKey(settings, pref::AutoInjectOndrel, false)) {
    logInfo("ODLWKWebViewEngine: trying to inject XHR polyfill");
    if (auto script = autoInjectedBridgeScript(bundle, localServer_)) {
      controller->addUserScript(UserScript{std::move(*script), true, true});
      logInfo("ODLWKWebViewEngine: auto injecting ondrel");
    }
  }
  return controller;
}

bool ODLWKWebViewEngine::createWebView(WebViewConfiguration configuration,
                                       const Dictionary& settings) {
  // The desktop shows no on-screen keyboard: focus that a script causes simply focuses
  // the element, so the keyboard preferences need nothing more here.
  auto webView = makeWebView(frame_, configuration, settings, uiDelegate_);
  // On failure `engineWebView_` stays empty, which loading, settings and script calls check for
  // before using it.
  if (!webView) return false;
  engineWebView_ = std::move(webView);
  return true;
}

// ---- Settings ----

void ODLWKWebViewEngine::updateSettings(const Dictionary& settings) {
  // Runs at start and again for each updateWithInfo that carries preferences. A key missing from
  // `settings` gets the default written here, not the value set earlier. Bouncing is the
  // exception: it is touched only to switch it off.
  if (!engineWebView_) return;
  WebView& webView = *engineWebView_;
  if (ondrelBoolSettingForKey(settings, pref::DisallowOverscroll, false))
    webView.scrollView().setBounces(false);
  webView.setMinimumFontSize(ondrelFloatSettingForKey(settings, pref::MinimumFontSize, 0.0));
  webView.setAllowsLinkPreview(ondrelBoolSettingForKey(settings, pref::AllowLinkPreview, false));
  // Remembered for handleStopScroll, which must not switch on scrolling that the application has
  // disabled.
  scrollEnabled_ = ondrelBoolSettingForKey(settings, pref::ScrollEnabled, false);
  webView.scrollView().setScrollEnabled(scrollEnabled_);
  webView.setAllowsBackForwardNavigationGestures(
      ondrelBoolSettingForKey(settings, pref::AllowBackForwardNavigationGestures, false));
}

// ---- Served folder ----

void ODLWKWebViewEngine::getServerBasePath(const ODLInvokedUrlCommand& command) {
  sendResult(ODLPluginResult(ODLCommandStatus_OK, Value(basePath_)), command.callbackId());
}

// Gives the resolved path, not the text passed in, or the reason for refusing it. The path has to
// resolve inside the application's folders and name an existing directory. The error-code
// overloads turn file-system failures into a refusal instead of an exception.
Expected<std::string> ODLWKWebViewEngine::servableFolder(const std::string& path) {
  const auto resolved = resolveInsideApplicationFolders(path);
  if (!resolved) return fail("not a folder of the application");
  std::error_code error;
  if (!std::filesystem::is_directory(*resolved, error)) {
    return fail(std::filesystem::exists(*resolved, error) ? "not a folder" : "no such folder");
  }
  return resolved->string();
}

void ODLWKWebViewEngine::setServerBasePath(const ODLInvokedUrlCommand& command) {
  const Value argument = command.argumentAtIndex(0);
  // A missing or non-text argument becomes an empty path and goes through the same check as any
  // other.
  const std::string path = argument.isString() ? argument.asString() : std::string();
  const auto folder = servableFolder(path);
  // A refusal leaves `basePath_` and the handler untouched, so the current folder stays in use.
  // This is the only branch that answers the callback.
  if (!folder) {
    const std::string& why = folder.error().message;
    log("ODLWKWebViewEngine: setServerBasePath refused '" + path + "': " + why +
        "; still serving " + basePath_);
    sendResult(ODLPluginResult(ODLCommandStatus_ERROR, Value("setServerBasePath: " + why)),
               command.callbackId());
    return;
  }
  basePath_ = *folder;
  // The handler must have the new folder before the origin is loaded, or the page would still be
  // read from the old one.
  if (handler_) handler_->setAssetPath(basePath_);
  loadOrigin();
}

// Stores a name, not a path, for getStartPath to look up at the next start. Serving
// ".../quenby_built_snapshots/v2" stores "v2"; serving the bundle's www stores an empty text,
// which getStartPath treats as no snapshot.
void ODLWKWebViewEngine::persistServerBasePath(const ODLInvokedUrlCommand& command) {
  (void)command;
  Platform& current = platform();
  const auto snapshots = snapshotsFolder(current.directories().library());
  const std::string name = lastPathComponent(basePath_);
  std::error_code error;
  const bool inSnapshots =
      std::filesystem::equivalent(std::filesystem::path(basePath_).parent_path(), snapshots, error);
  if (!inSnapshots) {
    // The next start looks for the name in the snapshots folder only: another folder's
    // name could pick a different snapshot there, so the bundle's www is served instead.
    log("ODLWKWebViewEngine: " + basePath_ + " is not a deployed snapshot (" + snapshots.string() +
        "); the next start serves www");
  }
  // Writing the defaults out waits for the disk: done on the background pool.
  const Value stored(inSnapshots ? name : std::string());
  // The value is worked out beforehand and copied into the closure, so a later setServerBasePath
  // cannot change what is being stored and the engine need not outlive the task.
  const auto store = [stored] { platform().userDefaults().setObject(kServerBasePathKey, stored); };
  if (const auto delegate = commandDelegate()) {
    delegate->runInBackground(store);
  } else {
    store();
  }
}

void ODLWKWebViewEngine::loadOrigin() {
  URLRequest request;
  // The origin is not a file URL, so loadRequest passes it on unchanged.
  request.url = localServer_;
  loadRequest(request);
}

// ---- Loading ----

bool ODLWKWebViewEngine::canLoadRequest(const URLRequest& request) {
  (void)request;
  return true;
}

std::string ODLWKWebViewEngine::localURLForFileURL(const class URL& fileURL) const {
  const std::string path = fileURL.path();
  const auto host = viewController();
  const auto delegate = commandDelegate();
  if (host && delegate) {
    const std::string& startPage = host->startPage();
    // The start page may carry a query or fragment: "index.html?x=1" is looked up as "index.html".
    // With neither mark present, the whole text is used.
    const auto startFile =
        delegate->pathForResource(startPage.substr(0, startPage.find_first_of("?#")));
    std::error_code error;
    if (startFile && std::filesystem::equivalent(*startFile, path, error)) {
      // The start page is the origin's root: the handler answers it from the served folder.
      return localServer_;
    }
  }
  const auto base = URL::parse(localServer_);
  if (!base) return localServer_;
  const auto www = platform().mainBundle().bundlePath() / "www";
  const auto relative = std::filesystem::path(path).lexically_relative(www);
  // A relative path beginning with ".." lies outside www, and an empty one means that no relative
  // path exists. Both need the prefixed form, since a plain path is looked up in the served
  // folder.
  if (!relative.empty() && *relative.begin() != "..") {
    return base->appendingPathComponent(relative.string()).absoluteString();
  }
  return base->appendingPathComponent(ODLURLSchemeHandler::kAppFilePrefix + path).absoluteString();
}

void ODLWKWebViewEngine::loadRequest(const URLRequest& request) {
  if (!engineWebView_) return;
  const auto url = URL::parse(request.url);
  // A URL that is not a file, or cannot be parsed, goes to the web view as it is.
  if (!url || !url->isFileURL()) {
    engineWebView_->loadRequest(request);
    return;
  }
  URLRequest rewritten = request;
  // Only the URL changes; everything else in the request is kept by the copy above.
  rewritten.url = withQueryAndFragmentOf(localURLForFileURL(*url), *url);
  engineWebView_->loadRequest(rewritten);
}

void ODLWKWebViewEngine::loadHTMLString(const std::string& html,
                                        const std::optional<std::string>& baseURL) {
  if (engineWebView_) engineWebView_->loadHTMLString(html, baseURL);
}

// ---- Messages ----

void ODLWKWebViewEngine::didReceiveScriptMessage(const ScriptMessage& message) {
  if (message.name == kBridgeMessageName) {
    // Sub-frames reach the plugins only from the origins the application names.
    const auto host = viewController();
    // The allowed origins are read from the host's settings for each message. Without a host the
    // list is built from empty settings.
    if (!acceptsBridgeMessage(message,
                              bridgeFrameOriginsFrom(host ? host->settings() : Dictionary()))) {
      return;
    }
    runBridgeMessage(host, message.body);
  } else if (message.name == kStopScrollMessageName) {
    handleStopScroll();
  }
}

void ODLWKWebViewEngine::handleStopScroll() {
  log("ODLWKWebViewEngine: handleStopScroll");
  if (!engineWebView_) return;
  // Toggling ends with scrolling on, so it is skipped when the application has scrolling off. The
  // script below is run either way, so the page hears of the request even when nothing was
  // toggled.
  if (scrollEnabled_ && !engineWebView_->isHidden()) {
    // Switching scrolling off and on again stops a scroll that is still moving.
    engineWebView_->scrollView().setScrollEnabled(false);
    engineWebView_->scrollView().setScrollEnabled(true);
  }
  engineWebView_->evaluateJavaScript("window.QuenbyStopScroll.fire()", nullptr);
}

// ---- Navigation ----

void ODLWKWebViewEngine::decidePolicyForNavigationAction(
    WebView& webView, const NavigationAction& action,
    std::function<void(NavigationPolicy)> decide) {
  (void)webView;
  const std::string& url = action.request.url;
  // Three outcomes: allowed, refused, or no answer. Without an answer only file URLs may load; any
  // other URL, even one that cannot be parsed, is refused and announced to the plugins as a URL to
  // open.
  std::optional<bool> allowed = askPluginsAboutNavigation(viewController(), action);
  if (!allowed) {
    const auto parsed = URL::parse(url);
    allowed = parsed && parsed->isFileURL();
    if (!*allowed) {
      platform().notificationCenter().post(ODLPluginHandleOpenURLNotification, nullptr, Value(url));
    }
  }
  // Checked after the plugins, so a URL they refused is not handed to the system. If they allow
  // "tel:123" and the user tapped it in the main frame, it is opened outside and the web view is
  // still told not to load it. An unknown target frame does not count as the main frame.
  if (*allowed && opensInAnotherApp(url)) {
    // Only a main-frame navigation the user started hands a URL to another application:
    // never a frame inside the page, never script on its own (a timer, an answer).
    if (action.targetFrameIsMain.value_or(false) && action.isUserGesture) {
      platform().application().openURL(url, Dictionary(), nullptr);
    }
    allowed = false;
  }
  // Every path ends here, so `decide` is called exactly once, before the method returns.
  decide(*allowed ? NavigationPolicy::Allow : refusedNavigationPolicy(webView, url));
}

// Called by the base class after it has asked for the error page, if there is one, so the alert
// comes in addition to that page. A failing error page raises an alert of its own, and cancelled
// loads raise none.
void ODLWKWebViewEngine::loadFailureShown(const std::string& message) {
  const auto dialogs = platform().service<Dialogs>();
  if (!dialogs) {
    log("No dialog service: the load failure alert was not shown");
    return;
  }
  AlertRequest request;
  request.title = displayName();
  request.message = message;
  request.buttons = {AlertButton{platform().mainBundle().localizedString("OK"), "OK",
                                 AlertButton::Style::Default}};
  // The alert only informs; nothing waits for its button, so the answer is ignored.
  dialogs->presentAlert(request, [](const AlertResult&) {});
}

}  // namespace odl
