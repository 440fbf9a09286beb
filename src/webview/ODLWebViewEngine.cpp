/*
 * Runs the application's web view as a plugin: it turns settings into a configuration, loads
 * content, hands page messages to the bridge and decides navigations. Creation has two stages, a
 * provisional view that holds the frame and then the configured view that replaces it during
 * initialization. Initialization first chooses between file URLs and an application scheme; that
 * choice is kept as a flag and an origin, and later loads depend on it, because file URLs are
 * either loaded directly or rewritten to the scheme. A navigation passes the app-bound domain
 * check, then the plugins, then a default that admits only file URLs.
 */
#include "webview/ODLWebViewEngine.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/AsciiCase.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Utf16.h"
#include "base/VerboseLog.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLCommandLog.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "webview/ODLEngineSupport.h"
#include "webview/ODLURLSchemeHandler.h"
#include "webview/ODLWebViewProcessPoolFactory.h"
#include "webview/ODLWebViewUIDelegate.h"
#include "webview/ODLWebViewWeakScriptMessageHandler.h"
#include "webview/WebViewEngineBase.h"

namespace odl {

ODL_REGISTER_CLASS(ODLWebViewEngine)

namespace {

// An absolute, normalised form of a file-system path, for comparisons.
std::string normalisedPath(const std::string& path) {
  // The error-code overload avoids an exception; on failure the path is normalised as given.
  // Normalising works on the text alone, so "/a/b/../c" becomes "/a/c" without links being
  // followed.
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

// Expects `path` to be normalised already, since only the folder is normalised here. The added
// slash keeps "/app/www2/x.js" from counting as inside "/app/www", while "/app/www/js/a.js" gives
// "js/a.js".
std::optional<std::string> relativeInside(const std::string& folder, const std::string& path) {
  std::string base = normalisedPath(folder);
  if (!base.empty() && base.back() != '/') base.push_back('/');
  if (!path.starts_with(base)) return std::nullopt;
  return path.substr(base.size());
}

}  // namespace

ODLWebViewEngine::ODLWebViewEngine() : WebViewEngineBase("ODLWebViewEngine") {
  registerAction("allowsBackForwardNavigationGestures",
                 &ODLWebViewEngine::allowsBackForwardNavigationGestures);
}

ODLWebViewEngine::~ODLWebViewEngine() = default;

// ---- Creation ----

bool ODLWebViewEngine::initWithFrame(const Rect& frame) {
  return initWithFrame(frame, std::nullopt);
}

bool ODLWebViewEngine::initWithFrame(const Rect& frame,
                                     std::optional<WebViewConfiguration> configuration) {
  // Kept beyond this call: createConfigurationFromSettings later starts from it instead of from a
  // fresh configuration.
  configuration_ = std::move(configuration);
  // A provisional web view that only carries the frame until pluginInitialize builds the
  // configured one.
  engineWebView_ = platform().createWebView(frame, configuration_.value_or(WebViewConfiguration{}));
  return engineWebView_ != nullptr;
}

// Starts from the configuration given to initWithFrame, or from a new one on the shared process
// pool, and lays the settings over it. Most switches are written even when their setting is
// absent, so the defaults named here replace what a given configuration held. With null settings
// the starting configuration is returned unchanged.
WebViewConfiguration ODLWebViewEngine::createConfigurationFromSettings(
    const Dictionary* settings) const {
  WebViewConfiguration configuration;
  if (configuration_) {
    configuration = *configuration_;
  } else {
    configuration.processPool = ODLWebViewProcessPoolFactory::sharedFactory().sharedProcessPool();
  }
  if (settings == nullptr) return configuration;

  configuration.allowsInlineMediaPlayback =
      ondrelBoolSettingForKey(*settings, pref::AllowInlineMediaPlayback, false);

  const auto mediaTypes =
      ondrelStringSettingForKey(*settings, pref::MediaTypesRequiringUserActionForPlayback);
  // The setting is optional, and an absent one equals none of these strings; it falls through to
  // the explicit test for absence, which keeps it out of the logged error case.
  if (mediaTypes == "none") {
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypes::None;
  } else if (mediaTypes == "audio") {
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypes::Audio;
  } else if (mediaTypes == "video") {
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypes::Video;
  } else if (mediaTypes == "all" || !mediaTypes) {
    // Not set: every media type needs a gesture, which is the default and no mistake.
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypes::All;
  } else {
    log("Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default "
        "value of \"all\" types.");
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypes::All;
  }

  configuration.suppressesIncrementalRendering =
      ondrelBoolSettingForKey(*settings, pref::SuppressesIncrementalRendering, false);

  configuration.allowsAirPlayForMediaPlayback =
      ondrelBoolSettingForKey(*settings, pref::MediaPlaybackAllowsAirPlay, true);
  // Two settings control the same switch, and this one wins when present. Presence is tested first
  // because the default of true would otherwise overwrite a false read from the other setting.
  if (ondrelSettingForKey(*settings, pref::AllowsAirPlayForMediaPlayback) != nullptr) {
    configuration.allowsAirPlayForMediaPlayback =
        ondrelBoolSettingForKey(*settings, pref::AllowsAirPlayForMediaPlayback, true);
  }

  appendUserAgent(configuration, *settings);

  // A missing or unknown value leaves the content mode of the starting configuration.
  const auto contentMode = ondrelStringSettingForKey(*settings, pref::PreferredContentMode);
  if (contentMode == "mobile") {
    configuration.preferredContentMode = ContentMode::Mobile;
  } else if (contentMode == "desktop") {
    configuration.preferredContentMode = ContentMode::Desktop;
  }

  configuration.limitsNavigationsToAppBoundDomains =
      ondrelBoolSettingForKey(*settings, pref::LimitsNavigationsToAppBoundDomains, false);
  return configuration;
}

// The order matters. The scheme comes first because the user script and the media relay need the
// origin it sets. The UI delegate, message handlers and scheme handler must exist before the web
// view, which is created from them. Only then can updateSettings act on the configured view rather
// than the provisional one.
void ODLWebViewEngine::pluginInitialize() {
  const auto host = viewController();
  // Without a host the settings are empty, so no scheme is found and the engine works with file
  // URLs.
  const Dictionary settings = host ? host->settings() : Dictionary();
  const std::string appScheme = chooseSchemeAndOrigin(host, settings);
  createUIDelegate(settings);
  bridgeFrameOrigins_ = bridgeFrameOriginsFrom(settings);
  readAppBoundDomains(settings);

  auto userContentController = createUserContentController();
  WebViewConfiguration configuration = createConfigurationFromSettings(&settings);
  configuration.userContentController = userContentController;
  // Outside file mode chooseSchemeAndOrigin has set assetsURL_, which makes the dereference below
  // valid.
  if (!odlIsFileScheme_) {
    schemeHandler_ = std::make_shared<ODLURLSchemeHandler>(host);
    configuration.setURLSchemeHandler(schemeHandler_, appScheme);
    // The relay's callback captures a weak pointer, so it does not keep the handler alive and
    // yields nothing once the handler is gone.
    const std::weak_ptr<ODLURLSchemeHandler> handler = schemeHandler_;
    relayMedia(*userContentController, *assetsURL_,
               [handler](const std::string& url) -> std::optional<std::filesystem::path> {
                 const auto served = handler.lock();
                 return served ? served->servedFilePath(url) : std::nullopt;
               });
  }
  // On failure the provisional view stays in place, and the host's roles, the view settings and
  // the foreground subscription are skipped.
  if (!createWebView(configuration, settings)) return;
  giveRolesToHost(*userContentController, [](std::shared_ptr<ScriptMessageHandler> handler) {
    return std::make_shared<ODLWebViewWeakScriptMessageHandler>(handler);
  });
  updateSettings(settings);

  logInfo("ODLWebViewEngine will reload WKWebView if required on resume");
  subscribeToForeground();
  logInfo("Using WKWebView");
}

std::string ODLWebViewEngine::chooseSchemeAndOrigin(const std::shared_ptr<ODLHost>& host,
                                                    const Dictionary& settings) {
  const auto scheme = ondrelStringSettingForKey(settings, pref::scheme);
  // An absent scheme means file mode, just like "file". The origin is then left unset and the
  // returned scheme is empty.
  odlIsFileScheme_ = !scheme || *scheme == "file";
  if (odlIsFileScheme_) return {};
  const std::string appScheme = WebView::handlesURLScheme(*scheme) ? "app" : *scheme;
  // The scheme handler compares each URL with the host's scheme, so the host must receive the same
  // value that is registered in the configuration.
  if (host) host->setAppScheme(appScheme);
  const std::string hostname =
      ondrelStringSettingForKey(settings, pref::Hostname).value_or("localhost");
  assetsURL_ = appScheme + "://" + hostname;
  return appScheme;
}

void ODLWebViewEngine::createUIDelegate(const Dictionary& settings) {
  // A missing name, or one that is not a string, leads to dialogs without a title.
  const Value* displayName =
      platform().mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
  uiDelegate_ = std::make_shared<ODLWebViewUIDelegate>(displayName && displayName->isString()
                                                           ? std::optional(displayName->asString())
                                                           : std::nullopt);
  uiDelegate_->setAllowNewWindows(ondrelBoolSettingForKey(settings, pref::AllowNewWindows, false));
}

// Needs the engine to be owned by a shared_ptr already, because of shared_from_this, so it cannot
// be called from the constructor.
std::shared_ptr<UserContentController> ODLWebViewEngine::createUserContentController() {
  auto controller = std::make_shared<UserContentController>();
  const auto self = std::static_pointer_cast<ScriptMessageHandler>(
      std::static_pointer_cast<ODLWebViewEngine>(shared_from_this()));
  // The engine holds the web view, whose configuration holds this controller. Registering the
  // engine through a weak wrapper keeps that chain from becoming an ownership cycle.
  controller->addScriptMessageHandler(std::make_shared<ODLWebViewWeakScriptMessageHandler>(
                                          std::weak_ptr<ScriptMessageHandler>(self)),
                                      kBridgeMessageName);
  controller->addCallTarget(kAnswerCallee);
  // In file mode there is no origin, and the page does not get this variable from here.
  if (assetsURL_) {
    controller->addUserScript(
        UserScript{"window.ODL_ASSETS_URL = '" + *assetsURL_ + "';", true, true});
  }
  return controller;
}

bool ODLWebViewEngine::createWebView(const WebViewConfiguration& configuration,
                                     const Dictionary& settings) {
  // The configured view takes over the provisional view's frame. The old view is replaced only
  // after the new one exists.
  const Rect frame = engineWebView_ ? engineWebView_->frame() : Rect{};
  auto webView = makeWebView(frame, configuration, settings, uiDelegate_);
  if (!webView) return false;
  engineWebView_ = std::move(webView);
  return true;
}

// Leaves one of three states: no set means navigations are unlimited, an empty set admits no http
// or https page, and a filled set admits the listed domains. The reset comes first so that an
// earlier list does not survive.
void ODLWebViewEngine::readAppBoundDomains(const Dictionary& settings) {
  appBoundDomains_.reset();
  if (!ondrelBoolSettingForKey(settings, pref::LimitsNavigationsToAppBoundDomains, false)) return;
  appBoundDomains_.emplace();
  const Value* list = platform().mainBundle().objectForInfoDictionaryKey("WKAppBoundDomains");
  if (list && list->isArray()) {
    for (const Value& domain : list->asArray()) {
      // Empty entries are dropped because a URL without a host is compared as an empty string in
      // isAppBound and would match one.
      if (domain.isString() && !domain.asString().empty()) {
        appBoundDomains_->insert(asciiLowercase(domain.asString()));
      }
    }
  }
  if (appBoundDomains_->empty()) {
    log("LimitsNavigationsToAppBoundDomains is set but Info.plist lists no WKAppBoundDomains: "
        "only the application's own pages may load");
  }
}

bool ODLWebViewEngine::isAppBound(const std::string& url) const {
  if (!appBoundDomains_) return true;
  const auto parsed = URL::parseAsBrowser(url);
  // While the limit is on, a URL that cannot be parsed is refused, since its domain cannot be
  // checked.
  if (!parsed) return false;
  const std::string scheme = asciiLowercase(parsed->scheme());
  // Only web pages are limited: the application's own scheme, files and the like are not.
  if (scheme != "http" && scheme != "https") return true;
  const std::string host = asciiLowercase(parsed->host().value_or(std::string()));
  return std::any_of(
      appBoundDomains_->begin(), appBoundDomains_->end(), [&](const std::string& domain) {
        // The dot ties the match to a whole label: for "example.com", the host "shop.example.com"
        // passes and "myexample.com" does not. Both sides are in lower case by now.
        return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
      });
}

// ---- Settings ----

void ODLWebViewEngine::updateSettings(const Dictionary& settings) {
  // Acts on whichever view is current, so pluginInitialize calls it after the configured view is
  // in place.
  if (!engineWebView_) return;
  WebView& webView = *engineWebView_;
  webView.setMinimumFontSize(ondrelFloatSettingForKey(settings, pref::MinimumFontSize, 0.0));
  if (ondrelBoolSettingForKey(settings, pref::DisallowOverscroll, false)) {
    webView.scrollView().setBounces(false);
  }
  // An absent setting does not equal "fast", so normal deceleration is the default.
  webView.scrollView().setFastDeceleration(
      ondrelStringSettingForKey(settings, pref::WKWebViewDecelerationSpeed) == "fast");
  webView.setAllowsBackForwardNavigationGestures(
      ondrelBoolSettingForKey(settings, pref::AllowBackForwardNavigationGestures, false));
  webView.setAllowsLinkPreview(
      ondrelBoolSettingForKey(settings, pref::Allow3DTouchLinkPreview, true));
}

// Changes the current view at run time, replacing what updateSettings applied. Anything but a
// non-zero number turns the gestures off.
void ODLWebViewEngine::allowsBackForwardNavigationGestures(const ODLInvokedUrlCommand& command) {
  const Value value = command.argumentAtIndex(0);
  const bool allow = value.isNumber() && value.asDouble() != 0;
  if (engineWebView_) engineWebView_->setAllowsBackForwardNavigationGestures(allow);
}

// ---- Loading ----

bool ODLWebViewEngine::canLoadRequest(const URLRequest& request) {
  // File URLs load with read access to their folder, which every web view here offers.
  (void)request;
  return true;
}

// The last resort in decidePolicyForNavigationAction, consulted when no plugin has decided. URLs
// of the application's scheme do not pass it and so depend on a plugin's approval.
bool ODLWebViewEngine::defaultResourcePolicyForURL(const std::string& url) {
  const auto parsed = URL::parse(url);
  return parsed && parsed->isFileURL();
}

std::string ODLWebViewEngine::webFolderPath() const {
  const auto host = viewController();
  if (!host) return {};
  return platform().mainBundle().pathForResource(host->wwwFolderName()).value_or(std::string());
}

std::string ODLWebViewEngine::appSchemeURLForFileURL(const class URL& fileURL) const {
  const std::string origin = assetsURL_.value_or(std::string());
  const std::string path = normalisedPath(fileURL.path());
  const auto host = viewController();
  const auto delegate = commandDelegate();
  if (host && delegate) {
    const std::string& startPage = host->startPage();
    const auto startURL = URL::parse(startPage);
    // A start page that does not parse as a URL is cut at its query or fragment by hand, so that
    // what remains can be looked up as a file.
    const std::string startPath =
        startURL ? startURL->path() : startPage.substr(0, startPage.find_first_of("?#"));
    const auto startFile = delegate->pathForResource(startPath);
    // Both sides are normalised, so different spellings such as "www/./index.html" and
    // "www/index.html" compare equal.
    if (startFile && normalisedPath(*startFile) == path) {
      // The start page is served from the origin's root, e.g. app://localhost/index.html.
      if (startURL) return origin + "/" + startPage;
      return origin + "/" + percentEncode(startPath, URLCharacterSet::Path);
    }
  }
  // Other files of the web folder keep their place in it; any other file is reached
  // through the absolute-file prefix that the scheme handler serves.
  const auto base = URL::parse(origin);
  if (!base) return origin;
  if (const auto relative = relativeInside(webFolderPath(), path)) {
    return base->appendingPathComponent(*relative).absoluteString();
  }
  return base->appendingPathComponent(ODLURLSchemeHandler::kAppFilePrefix + path).absoluteString();
}

void ODLWebViewEngine::loadRequest(const URLRequest& request) {
  if (!engineWebView_) return;
  if (!canLoadRequest(request)) {
    loadHTMLString(
        "<!doctype html><title>Error</title><div style='font-size:2em'>   <p>The WebView engine '" +
            className() + "' is unable to load the request: " + request.url +
            "</p>   <p>Most likely the cause of the error is that the loading of file urls is not "
            "supported in iOS " +
            platform().application().systemVersion() + ".</p></div>",
        std::nullopt);
    return;
  }
  const auto url = URL::parse(request.url);
  if (url && url->isFileURL()) {
    if (odlIsFileScheme_) {
      // Read access covers the folder of the loaded file: for "/app/www/index.html" that is
      // "/app/www", which lets the page load its neighbours and subfolders.
      const auto folder = std::filesystem::path(url->path()).parent_path().string();
      engineWebView_->loadFileURL(request.url, URL::fileURLWithPath(folder, true).absoluteString());
      return;
    }
    // Works on a copy so that only the address changes and the rest of the request is kept.
    URLRequest rewritten = request;
    rewritten.url = withQueryAndFragmentOf(appSchemeURLForFileURL(*url), *url);
    engineWebView_->loadRequest(rewritten);
    return;
  }
  engineWebView_->loadRequest(request);
}

void ODLWebViewEngine::loadHTMLString(const std::string& html,
                                      const std::optional<std::string>& baseURL) {
  if (!engineWebView_) return;
  // Remembered before loading so that decidePolicyForNavigationAction can recognise the navigation
  // this load causes. Without a base URL that navigation is reported as "about:blank".
  ownHTMLLoadURL_ = baseURL && !baseURL->empty() ? *baseURL : std::string("about:blank");
  engineWebView_->loadHTMLString(html, baseURL);
}

// ---- Bridge messages ----

void ODLWebViewEngine::didReceiveScriptMessage(const ScriptMessage& message) {
  if (message.name != kBridgeMessageName) return;
  // Messages are checked against the frame origins read from the settings during initialization; a
  // rejected one is dropped without reaching the host.
  if (!acceptsBridgeMessage(message, bridgeFrameOrigins_)) return;
  runBridgeMessage(viewController(), message.body);
}

// ---- Navigation ----

void ODLWebViewEngine::decidePolicyForNavigationAction(
    WebView& webView, const NavigationAction& action,
    std::function<void(NavigationPolicy)> decide) {
  // The engine's own HTML load skips the domain check and the plugins. The mark is cleared on
  // first use, so a later navigation to the same address is judged normally, and requiring this
  // navigation type keeps link clicks from using it up. Every path through this method calls
  // `decide` exactly once, as the web view requires.
  if (ownHTMLLoadURL_ && action.navigationType == NavigationTypeOther &&
      action.request.url == *ownHTMLLoadURL_) {
    ownHTMLLoadURL_.reset();
    decide(NavigationPolicy::Allow);
    return;
  }
  // Checked before the plugins, so a plugin cannot allow a web page outside the listed domains.
  if (!isAppBound(action.request.url)) {
    log("Navigation to '" + action.request.url +
        "' refused: its domain is not in WKAppBoundDomains and navigations are limited to "
        "app-bound domains");
    decide(NavigationPolicy::Cancel);
    return;
  }
  // An empty result means no plugin had an opinion, which differs from false: only then does the
  // default policy apply.
  const std::optional<bool> decision = askPluginsAboutNavigation(viewController(), action);
  if (decision) {
    decide(*decision ? NavigationPolicy::Allow
                     : refusedNavigationPolicy(webView, action.request.url));
    return;
  }
  if (defaultResourcePolicyForURL(action.request.url)) {
    decide(NavigationPolicy::Allow);
    return;
  }
  // No plugin decides navigations: without the navigation filter even the application's
  // own pages are refused, so say why once per refused URL.
  log("Navigation to '" + action.request.url +
      "' refused: no plugin decides navigations (config.xml maps no feature to "
      "ODLIntentAndNavigationFilter)");
  // Carries the refused URL as its value, so observers can still act on an address that the web
  // view will not open itself.
  platform().notificationCenter().post(ODLPluginHandleOpenURLNotification, nullptr,
                                       Value(action.request.url));
  decide(refusedNavigationPolicy(webView, action.request.url));
}

}  // namespace odl
