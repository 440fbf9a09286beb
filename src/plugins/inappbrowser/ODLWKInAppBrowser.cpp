/*
 * Opens a URL in the application's own web view, in another application or in a separate browser
 * window, and reports that window's life as events. Commands arrive from the calling page, while
 * the browser reports navigation and messages through the delegate methods; both meet in the
 * shared members. One kept callback carries the events, a flag holds navigations back until the
 * page approves them, and a table pairs one-time ids with injections awaiting an answer. The
 * window and the browser live apart: hiding drops only the window, and browserExit ends both.
 */
#include "plugins/inappbrowser/ODLWKInAppBrowser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <random>
#include <utility>

#include "base/AsciiCase.h"
#include "base/Json.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPreferences.h"
#include "platform/AppFolders.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl {
namespace {

// Defines the handler only if the page lacks it, so running this before each injection is
// harmless. It posts the fields "d" and "id" that didReceiveScriptMessage reads.
constexpr const char* kBootstrap =
    "(function(w){if(!w._odlMessageHandler) {w._odlMessageHandler = function(id,d){"
    "w.webkit.messageHandlers.ondrel_iab.postMessage({d:d, id:id});}}})(window)";
constexpr const char* kPostNotSupported = "beforeload doesn't yet support POST requests";
// "%@" in a wrapper takes the source as a JS string literal, "%ID" the callback id.
constexpr const char* kScriptCodeWithCallback =
    "_odlMessageHandler(%ID,JSON.stringify([eval(%@)]));";
// The handler is called with the id alone once the script has loaded, so the command is answered
// with an empty array.
constexpr const char* kScriptFileWithCallback =
    "(function(d) { var c = d.createElement('script'); c.src = %@; c.onload = function() { "
    "_odlMessageHandler(%ID); }; d.body.appendChild(c); })(document)";
constexpr const char* kScriptFile =
    "(function(d) { var c = d.createElement('script'); c.src = %@; d.body.appendChild(c); "
    "})(document)";
constexpr const char* kStyleCodeWithCallback =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; c.onload = function() { "
    "_odlMessageHandler(%ID); }; d.body.appendChild(c); })(document)";
constexpr const char* kStyleCode =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; d.body.appendChild(c); "
    "})(document)";
constexpr const char* kStyleFileWithCallback =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; "
    "c.href = %@; c.onload = function() { _odlMessageHandler(%ID); }; d.body.appendChild(c); "
    "})(document)";
constexpr const char* kStyleFile =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; "
    "c.href = %@; d.body.appendChild(c); })(document)";

// Replaces the first "%<token>" in `text`.
std::string replaceToken(std::string text, std::string_view token, std::string_view with) {
  // Replaces one occurrence and does not scan the inserted text again, so a token inside the
  // inserted text stays as it is.
  const auto at = text.find(token);
  if (at != std::string::npos) text.replace(at, token.size(), with);
  return text;
}

// An id no page can guess: 128 random bits as hexadecimal text. Each injection that waits
// for an answer gets its own.
std::string unguessableId() {
  std::random_device source;
  std::uniform_int_distribution<unsigned> byte(0, 255);
  std::string id;
  // Each byte gives two digits, so the id has 32 characters.
  for (int i = 0; i < 16; ++i) id += strprintf("%02x", byte(source));
  return id;
}

bool isExternalScheme(const std::string& scheme) {
  static constexpr std::array<std::string_view, 6> kSchemes{"itms-appss", "itms-apps", "tel",
                                                            "sms",        "mailto",    "geo"};
  const std::string lower = asciiLowercase(scheme);
  for (const auto candidate : kSchemes) {
    if (lower == candidate) return true;
  }
  return false;
}

std::string schemeOf(const std::string& url) {
  const auto parsed = URL::parse(url);
  // Text that does not parse gives an empty scheme, which isExternalScheme does not match.
  return parsed ? parsed->scheme() : std::string();
}

// Whether a file URL names a file of the application: its bundle or its own directories
// (the browser shows no other file of the user's, and no file of another machine).
bool isApplicationFile(const URL& url) {
  const std::string host = asciiLowercase(url.host().value_or(""));
  if (!host.empty() && host != "localhost") return false;
  std::error_code ignored;
  // Resolves symbolic links and ".." before the comparison, so a path cannot start inside a root
  // and lead out of it. The file itself need not exist. On an error the path is empty and matches
  // no root.
  const auto path = std::filesystem::weakly_canonical(url.fileSystemPath(), ignored);
  for (const auto& root : {platform().mainBundle().bundlePath(), platform().directories().root()}) {
    const auto base = std::filesystem::weakly_canonical(root, ignored);
    // Compares whole path components and not characters: the root "/app/data" covers "/app/data/x"
    // but not "/app/database/x". An empty root would match every path, hence the test for it
    // below.
    const auto [rootEnd, pathAt] =
        std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    if (!base.empty() && rootEnd == base.end()) return true;
  }
  return false;
}

// The browser's one rule for files, whatever asks for the load: a file URL must name a file
// of the application. Every other URL passes.
bool isRefusedFile(const std::string& urlText) {
  const auto url = URL::parse(urlText);
  // Text that does not parse as a URL is still refused when its scheme reads "file".
  if (!url) return asciiLowercase(schemeOfURLText(urlText)) == "file";
  return url->isFileURL() && !isApplicationFile(*url);
}

Dictionary event(const char* type) {
  return Dictionary{{"type", Value(type)}};
}

// The platform's error code for a file that may not be read.
constexpr std::int64_t kNoPermissionsToReadFile = -1102;
constexpr const char* kRefusedFile = "InAppBrowser: refusing a file outside the application: ";

}  // namespace

ODL_REGISTER_CLASS(ODLWKInAppBrowser)

ODLWKInAppBrowser::ODLWKInAppBrowser() {
  registerAction("open", &ODLWKInAppBrowser::open);
  registerAction("close", &ODLWKInAppBrowser::close);
  registerAction("show", &ODLWKInAppBrowser::show);
  registerAction("hide", &ODLWKInAppBrowser::hide);
  registerAction("loadAfterBeforeload", &ODLWKInAppBrowser::loadAfterBeforeload);
  registerAction("injectScriptCode", &ODLWKInAppBrowser::injectScriptCode);
  registerAction("injectScriptFile", &ODLWKInAppBrowser::injectScriptFile);
  registerAction("injectStyleCode", &ODLWKInAppBrowser::injectStyleCode);
  registerAction("injectStyleFile", &ODLWKInAppBrowser::injectStyleFile);
}

// Needs the plugin to be owned by a shared_ptr already, so it cannot be used in the constructor.
std::shared_ptr<ODLWKInAppBrowser> ODLWKInAppBrowser::self() {
  return std::static_pointer_cast<ODLWKInAppBrowser>(shared_from_this());
}

void ODLWKInAppBrowser::pluginInitialize() {
  beforeload_.clear();
  waitForBeforeload_ = false;
}

void ODLWKInAppBrowser::onReset() {
  closeBrowser();
}

// Tears the browser down directly and sends no "exit" event, unlike browserExit.
void ODLWKInAppBrowser::dispose() {
  if (inAppBrowserViewController_) {
    inAppBrowserViewController_->tearDown();
    inAppBrowserViewController_.reset();
  }
  dropWindow();
  ODLPlugin::dispose();
}

// Events share the callback of the latest open command, and without one they are dropped.
// `keepCallback` leaves it usable for further events; browserExit passes false because "exit" is
// the last one.
void ODLWKInAppBrowser::sendEvent(unsigned status, Dictionary body, bool keepCallback) {
  if (!callbackId_) return;
  auto result = ODLPluginResult::resultWithStatusMessageAsDictionary(status, std::move(body));
  result.setKeepCallbackAsBool(keepCallback);
  sendResult(std::move(result), callbackId_);
}

// ---- open ----

void ODLWKInAppBrowser::open(const ODLInvokedUrlCommand& command) {
  // Stored before the arguments are checked, so events of a browser that is already open go to
  // this command from now on.
  callbackId_ = command.callbackId();
  const Value urlArgument = command.argumentAtIndex(0);
  if (!urlArgument.isString()) {
    auto result = ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR,
                                                                   "incorrect number of arguments");
    result.setKeepCallbackAsBool(true);
    sendResult(std::move(result), command.callbackId());
    return;
  }
  const Value targetArgument = command.argumentAtIndex(1);
  std::string target = targetArgument.isString() ? targetArgument.asString() : "_self";
  const Value featuresArgument = command.argumentAtIndex(2);
  const std::string features = featuresArgument.isString() ? featuresArgument.asString() : "";

  const auto engine = webViewEngine();
  const auto base = engine ? URL::parse(engine->URL()) : std::nullopt;
  // A relative "help.html" is resolved against the address of the current page. Without such a
  // base, only text that carries its own scheme gets past the next check.
  const auto url = base && base->hasScheme() ? base->resolve(urlArgument.asString())
                                             : URL::parse(urlArgument.asString());
  if (!url || !url->hasScheme()) {
    // Nothing is opened for text that is not a URL.
    log("InAppBrowser: not a URL: " + urlArgument.asString());
    sendResult(
        ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, "invalid URL"),
        command.callbackId());
    return;
  }
  const auto settings = commandDelegate() ? commandDelegate()->settings() : Dictionary{};
  const Value* storeHost = ondrelSettingForKey(settings, kIABAppStoreHostPreference);
  const std::string appStoreHost =
      storeHost && storeHost->isString() ? storeHost->asString() : kIABDefaultAppStoreHost;
  // A URL without a host compares as an empty string, so an empty setting would match it; the
  // first test prevents that. On a match the requested target is overridden.
  if (!appStoreHost.empty() &&
      asciiLowercase(url->host().value_or("")) == asciiLowercase(appStoreHost)) {
    target = "_system";
  }

  const std::string& absolute = url->absoluteString();
  if (target == "_self") {
    if (engine) {
      URLRequest request;
      request.url = absolute;
      request.mainDocumentURL = absolute;
      engine->loadRequest(request);
    }
  } else if (target == "_system") {
    // openInSystem makes the same check but only logs a refusal. It is repeated here so that the
    // page gets an error and not the OK below.
    if (const auto allowed = mayHandURLToOtherApplications(absolute); !allowed) {
      log("InAppBrowser: not handing " + absolute +
          " to another application: " + allowed.error().message);
      sendResult(
          ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, "invalid URL"),
          command.callbackId());
      return;
    }
    openInSystem(absolute);
  } else {
    // Any target other than "_self" and "_system" comes here, "_blank" as well as unknown names.
    if (isRefusedFile(absolute)) {
      log(kRefusedFile + absolute);
      sendResult(
          ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, "invalid URL"),
          command.callbackId());
      return;
    }
    openInInAppBrowser(absolute, ODLInAppBrowserOptions::parseOptions(features));
    // openInInAppBrowser returns nothing, so a missing controller is the sign that it could not be
    // created.
    if (!inAppBrowserViewController_) {
      sendResult(ODLPluginResult::resultWithStatusMessageAsString(
                     ODLCommandStatus_ERROR, "the in-app browser is not available"),
                 command.callbackId());
      return;
    }
  }
  auto result = ODLPluginResult::resultWithStatus(ODLCommandStatus_OK);
  // The callback stays open because the browser's events follow on it.
  result.setKeepCallbackAsBool(true);
  sendResult(std::move(result), command.callbackId());
}

void ODLWKInAppBrowser::openInSystem(const std::string& url) {
  if (const auto allowed = mayHandURLToOtherApplications(url); !allowed) {
    log("InAppBrowser: not handing " + url + " to another application: " + allowed.error().message);
    return;
  }
  // The URL is copied into the handler, which may run after this method has returned. If nothing
  // opened the URL, it is offered inside the application as a notification.
  platform().application().openURL(url, {}, [url](bool opened) {
    if (!opened) {
      platform().notificationCenter().post(ODLPluginHandleOpenURLNotification, nullptr, Value(url));
    }
  });
}

void ODLWKInAppBrowser::clearWebsiteData(const ODLInAppBrowserOptions& options) {
  WebsiteDataStore& store = platform().defaultWebsiteDataStore();
  if (options.cleardata) {
    store.removeAllWebsiteData([] { log("Removed all WKWebView data"); });
  }
  if (options.clearcache || options.clearsessioncache) {
    // With both options set, clearcache wins and all cookies go. With clearsessioncache alone,
    // only session cookies are deleted.
    const bool all = options.clearcache;
    store.getAllCookies([all](std::vector<Cookie> cookies) {
      for (const auto& cookie : cookies) {
        if (all || cookie.isSessionOnly) {
          platform().defaultWebsiteDataStore().deleteCookie(cookie, {});
        }
      }
    });
  }
}

void ODLWKInAppBrowser::openInInAppBrowser(const std::string& url,
                                           const ODLInAppBrowserOptions& options) {
  // The removal is started before the navigation but not waited for, since the store answers
  // through callbacks.
  clearWebsiteData(options);
  // A browser that is still open is reused. The options given to create then have no effect, while
  // those applied below take effect on each open.
  if (!inAppBrowserViewController_) {
    const auto settings = commandDelegate() ? commandDelegate()->settings() : Dictionary{};
    inAppBrowserViewController_ = ODLWKInAppBrowserViewController::create(options, settings);
    if (!inAppBrowserViewController_) {
      log("InAppBrowser: the platform has no browser window");
      return;
    }
    inAppBrowserViewController_->setNavigationDelegate(
        std::static_pointer_cast<ODLWKInAppBrowserNavigationDelegate>(self()));
  }
  auto& browser = *inAppBrowserViewController_;
  browser.showLocationBar(options.location);
  browser.showToolBar(options.toolbar, options.toolbarposition);
  if (options.closebuttoncaption || options.closebuttoncolor) {
    // The close button sits at index 0 by default. With lefttoright it is at 4, or at 1 when the
    // navigation buttons are hidden.
    const std::size_t index = options.lefttoright ? (options.hidenavigationbuttons ? 1 : 4) : 0;
    browser.setCloseButtonTitle(options.closebuttoncaption, options.closebuttoncolor, index);
  }
  if (options.disallowoverscroll && browser.webView())
    browser.webView()->scrollView().setBounces(false);
  // Both members must be set before navigateTo, because decidePolicyForNavigationAction reads them
  // for this very load.
  beforeload_ = options.beforeload;
  waitForBeforeload_ = !beforeload_.empty();
  browser.navigateTo(url);
  // A hidden browser loads its page all the same and gets a window only when show is called.
  if (!options.hidden) showAnimated(true);
}

// ---- show, hide, close ----

void ODLWKInAppBrowser::show(const ODLInvokedUrlCommand&) {
  showAnimated(true);
}

void ODLWKInAppBrowser::showAnimated(bool animated) {
  if (!inAppBrowserViewController_) {
    log("Tried to show IAB after it was closed.");
    return;
  }
  // The work is posted, so the plugin may be gone or the browser closed by the time it runs. The
  // weak pointer avoids keeping the plugin alive, and both are checked again inside the task.
  const std::weak_ptr<ODLWKInAppBrowser> weak = self();
  platform().runLoop().post([weak, animated] {
    const auto plugin = weak.lock();
    if (!plugin || !plugin->inAppBrowserViewController_) return;
    const auto browser = plugin->inAppBrowserViewController_;
    if (plugin->tmpWindow_ && plugin->tmpWindow_->isVisible()) {
      // Already on screen: bring the window to the front, without a second presentation.
      plugin->tmpWindow_->present(animated);
      return;
    }
    // There is no window on the first show, nor after hide, which forgets its window.
    if (!plugin->tmpWindow_) {
      const auto views = platform().service<BrowserViews>();
      if (!views) return;
      plugin->tmpWindow_ = views->createWindow();
    }
    // The window keeps this handler, and a strong pointer in it would keep the controller alive as
    // long as the window.
    const std::weak_ptr<ODLWKInAppBrowserViewController> weakBrowser = browser;
    // The user closing the window is the close button.
    plugin->tmpWindow_->setCloseRequestHandler([weakBrowser] {
      if (const auto controller = weakBrowser.lock()) controller->close();
    });
    plugin->tmpWindow_->setContentView(browser->view());
    browser->setPresentingWindow(plugin->tmpWindow_);
    browser->viewWillAppear();
    plugin->tmpWindow_->present(animated);
  });
}

void ODLWKInAppBrowser::dropWindow() {
  if (!tmpWindow_) return;
  // The member is emptied before the dismissal, so code that runs during it finds no window left
  // to drop.
  const auto window = std::move(tmpWindow_);
  tmpWindow_.reset();
  if (window->isVisible()) window->dismiss(false, {});
}

void ODLWKInAppBrowser::hide(const ODLInvokedUrlCommand&) {
  const auto window = tmpWindow_;
  // Forgotten at once, before the posted dismissal runs: isOnScreen answers false from here on,
  // and the next show makes a new window. The local pointer keeps the old one alive until it is
  // dismissed.
  tmpWindow_.reset();
  if (!inAppBrowserViewController_) {
    log("Tried to hide IAB after it was closed.");
    if (window && window->isVisible()) window->dismiss(false, {});
    return;
  }
  platform().runLoop().post([window] {
    // The page stays alive in the browser view controller.
    if (window && window->isVisible()) window->dismiss(true, {});
  });
}

void ODLWKInAppBrowser::close(const ODLInvokedUrlCommand&) {
  closeBrowser();
}

void ODLWKInAppBrowser::closeBrowser() {
  if (!inAppBrowserViewController_) {
    log("IAB.close() called but it was already closed.");
    return;
  }
  // Only asks the controller to close. The plugin's own state is released in browserExit.
  inAppBrowserViewController_->close();
}

void ODLWKInAppBrowser::browserExit() {
  if (callbackId_) {
    // Must come before the reset, since sendEvent drops events without a callback. Passing false
    // releases the callback.
    sendEvent(ODLCommandStatus_OK, event("exit"), false);
    callbackId_.reset();
  }
  // Injections still waiting get no answer, and a late message carrying one of their ids is turned
  // away as unknown.
  pendingInjections_.clear();
  if (inAppBrowserViewController_) {
    inAppBrowserViewController_->tearDown();
    inAppBrowserViewController_.reset();
  }
  dropWindow();
}

// ---- beforeload ----

void ODLWKInAppBrowser::loadAfterBeforeload(const ODLInvokedUrlCommand& command) {
  // Only logged: the URL is still loaded when the checks below pass.
  if (beforeload_.empty()) {
    log("unexpected loadAfterBeforeload called without feature beforeload=get|post");
  }
  if (!inAppBrowserViewController_) {
    log("Tried to invoke loadAfterBeforeload on IAB after it was closed.");
    return;
  }
  const Value url = command.argumentAtIndex(0);
  if (!url.isString()) {
    log("loadAfterBeforeload called with nil argument, ignoring.");
    return;
  }
  if (isRefusedFile(url.asString())) {
    log(kRefusedFile + url.asString());
    return;
  }
  // Lowered before navigateTo, so that the decision for this URL lets it through instead of
  // announcing "beforeload" again. The decision raises the flag once more for the navigation after
  // it.
  waitForBeforeload_ = false;
  inAppBrowserViewController_->navigateTo(url.asString());
}

bool ODLWKInAppBrowser::isOnScreen() const {
  return inAppBrowserViewController_ && tmpWindow_ && tmpWindow_->isVisible();
}

// Answers true when the URL was refused and the "loaderror" event has been sent; the caller still
// has to cancel the load.
bool ODLWKInAppBrowser::refuseFile(const std::string& url) {
  if (!isRefusedFile(url)) return false;
  log(kRefusedFile + url);
  Dictionary body = event("loaderror");
  body.set("url", Value(url));
  body.set("code", Value(kNoPermissionsToReadFile));
  body.set("message", Value("The browser shows no file outside the application."));
  sendEvent(ODLCommandStatus_ERROR, std::move(body));
  return true;
}

// The order of the checks matters: refused files first, then the hold for "beforeload", then
// schemes of other applications, and only then an ordinary load. Each path calls `decide` exactly
// once.
void ODLWKInAppBrowser::decidePolicyForNavigationAction(
    WebView& webView, const NavigationAction& action,
    std::function<void(NavigationPolicy)> decide) {
  const std::string& url = action.request.url;
  // A load counts as top-level when its URL equals that of the main document. A script's own
  // navigation of the main frame can miss this test and is picked up in
  // didStartProvisionalNavigation.
  const bool topLevel = url == action.request.mainDocumentURL;
  // Whatever started it (the page's script, a redirect, a frame, loadAfterBeforeload), a
  // navigation to a file outside the application never loads.
  if (refuseFile(url)) {
    decide(NavigationPolicy::Cancel);
    return;
  }
  std::optional<std::string> errorMessage;
  bool useBeforeLoad = false;
  // Mode "post" holds nothing back: it sends "loaderror" further down and the load goes on. Mode
  // "yes" covers each top-level load, "get" only those with the GET method.
  if (beforeload_ == "post") {
    errorMessage = kPostNotSupported;
  } else if (topLevel && (beforeload_ == "yes" ||
                          (beforeload_ == "get" && action.request.httpMethod == "GET"))) {
    useBeforeLoad = true;
  }

  // The page receives the URL and the load is cancelled. It continues only when the page calls
  // loadAfterBeforeload, which lowers the flag and navigates.
  if (waitForBeforeload_ && useBeforeLoad) {
    Dictionary body = event("beforeload");
    body.set("url", Value(url));
    sendEvent(ODLCommandStatus_OK, std::move(body));
    // Tells didFailNavigation that the cancellation about to be reported is the plugin's own.
    heldBack_ = true;
    decide(NavigationPolicy::Cancel);
    return;
  }
  if (errorMessage) {
    log(*errorMessage);
    Dictionary body = event("loaderror");
    body.set("url", Value(url));
    body.set("code", Value("-1"));
    body.set("message", Value(*errorMessage));
    sendEvent(ODLCommandStatus_ERROR, std::move(body));
  }
  // Such a URL never loads in the browser itself: the navigation is cancelled whether or not it is
  // handed over.
  if (isExternalScheme(schemeOf(url))) {
    // Another application gets the URL only when the user asked for it: a navigation of the
    // main frame that the user started, in a browser on screen. Sub-frames, script on its
    // own and hidden browsers never hand anything outside.
    const bool mainFrame = action.targetFrameIsMain.value_or(false) && topLevel;
    if (mainFrame && action.isUserGesture && isOnScreen()) {
      webView.stopLoading();
      openInSystem(url);
    } else {
      log("InAppBrowser: not handing " + url +
          " to another application: the user did not start it in the main frame of a browser "
          "on screen");
    }
    decide(NavigationPolicy::Cancel);
    return;
  }
  // Lets didStartProvisionalNavigation recognise this load and skip a second "loadstart".
  if (topLevel) announcedURL_ = url;
  if (callbackId_ && topLevel) {
    Dictionary body = event("loadstart");
    body.set("url", Value(url));
    sendEvent(ODLCommandStatus_OK, std::move(body));
  }
  // The page's own navigation of some frame: if it is the main frame's, its start shows it.
  if (!topLevel && action.targetFrameIsMain.has_value()) {
    // The start notification knows only the URL, so the method is kept here for the "get" mode to
    // test.
    unplacedMethods_[url] = action.request.httpMethod;
  }
  // This load was let through, so the next one is held again. With "beforeload=yes", each approval
  // by the page covers a single navigation.
  if (useBeforeLoad) waitForBeforeload_ = true;
  if (action.targetFrameIsMain.has_value()) {
    decide(NavigationPolicy::Allow);
    return;
  }
  // A new-window request loads in the browser's own web view.
  webView.loadRequest(action.request);
  decide(NavigationPolicy::Cancel);
}

// ---- Page notifications ----

void ODLWKInAppBrowser::didStartProvisionalNavigation(WebView& webView) {
  log("didStartProvisionalNavigation");
  const std::string url = webView.url();
  // Takes the remembered methods and empties the table, so entries from before this start cannot
  // affect a later one.
  const auto methods = std::exchange(unplacedMethods_, {});
  // An equal URL was already handled in the decision. The announced URL is used up either way, so
  // it cannot hide a later load of the same address.
  if (std::exchange(announcedURL_, std::nullopt) == url) return;
  // Only the main frame's loads start: this is a top-level navigation the page made by
  // script (location.href, a meta refresh, a script redirect), which the decision could not
  // place. It gets the events a top-level navigation gets.
  const auto method = methods.find(url);
  // A URL that no decision recorded is treated as a GET.
  const std::string httpMethod = method == methods.end() ? "GET" : method->second;
  const bool useBeforeLoad = beforeload_ == "yes" || (beforeload_ == "get" && httpMethod == "GET");
  if (waitForBeforeload_ && useBeforeLoad) {
    // This load is already running, so it is stopped and not refused. The flag is set first
    // because stopping may report the cancellation at once.
    heldBack_ = true;
    webView.stopLoading();
    Dictionary body = event("beforeload");
    body.set("url", Value(url));
    sendEvent(ODLCommandStatus_OK, std::move(body));
    return;
  }
  if (callbackId_) {
    Dictionary body = event("loadstart");
    body.set("url", Value(url));
    sendEvent(ODLCommandStatus_OK, std::move(body));
  }
  // Same rule as in the decision: one load passes, the next is held.
  if (useBeforeLoad) waitForBeforeload_ = true;
}

namespace {
// Falls back to the address the controller holds when the web view has none.
std::string eventURL(const WebView& webView,
                     const std::shared_ptr<ODLWKInAppBrowserViewController>& browser) {
  std::string url = webView.url();
  if (url.empty() && browser) url = browser->currentURL();
  return url;
}
}  // namespace

void ODLWKInAppBrowser::didFinishNavigation(WebView& webView) {
  // A hold that is over must not hide a later, genuine cancellation.
  heldBack_ = false;
  Dictionary body = event("loadstop");
  body.set("url", Value(eventURL(webView, inAppBrowserViewController_)));
  sendEvent(ODLCommandStatus_OK, std::move(body));
}

void ODLWKInAppBrowser::didFailNavigation(WebView& webView, const WebError& error) {
  // The load the plugin held back for "beforeload" ends cancelled: that is no error.
  if (std::exchange(heldBack_, false) && error.isCancellation) return;
  Dictionary body = event("loaderror");
  body.set("url", Value(eventURL(webView, inAppBrowserViewController_)));
  body.set("code", Value(static_cast<std::int64_t>(error.code)));
  body.set("message", Value(error.localizedDescription));
  sendEvent(ODLCommandStatus_ERROR, std::move(body));
}

// ---- Messages from the browser page ----

void ODLWKInAppBrowser::didReceiveScriptMessage(const ScriptMessage& message) {
  // A dictionary is the answer to an injection, while a string is a message the page sends on its
  // own and is handled at the end.
  if (message.body.isDictionary()) {
    const Dictionary& body = message.body.asDictionary();
    const Value* id = body.find("id");
    if (!id || !id->isString()) {
      log("InAppBrowser callback called with missing or non-string callback id");
      return;
    }
    // Only the id of an injection that waits for its answer, once.
    const auto pending = pendingInjections_.find(id->asString());
    if (pending == pendingInjections_.end()) {
      log("InAppBrowser callback called with invalid callbackId: " + id->asString());
      return;
    }
    // Copied before the erase, which invalidates `pending`. Once erased, the id cannot be used for
    // a second answer.
    const std::string callbackId = pending->second;
    pendingInjections_.erase(pending);
    const Value* data = body.find("d");
    std::optional<ODLPluginResult> result;
    // Injected files and styles report without data, and their commands get an empty array.
    if (!data || data->isNull()) {
      result = ODLPluginResult::resultWithStatusMessageAsArray(ODLCommandStatus_OK, Array{});
    } else {
      // Script code answers with a one-element array as JSON text: evaluating 1+1 sends "[2]", and
      // the command receives an array holding 2. Anything that is not an array in JSON text is
      // answered as a JSON exception.
      const auto parsed =
          data->isString() ? parseJson(data->asString()).toOptional() : std::nullopt;
      if (parsed && parsed->isArray()) {
        result =
            ODLPluginResult::resultWithStatusMessageAsArray(ODLCommandStatus_OK, parsed->asArray());
      } else {
        result = ODLPluginResult::resultWithStatus(ODLCommandStatus_JSON_EXCEPTION);
      }
    }
    sendResult(std::move(*result), callbackId);
    return;
  }
  if (!callbackId_ || !message.body.isString()) return;
  auto parsed = parseJson(message.body.asString());
  // Text that is not JSON is dropped without an event.
  if (!parsed) return;
  Dictionary body = event("message");
  body.set("data", std::move(*parsed));
  sendEvent(ODLCommandStatus_OK, std::move(body));
}

// ---- Injection ----

std::optional<std::string> ODLWKInAppBrowser::wrapperFor(const ODLInvokedUrlCommand& command,
                                                         const char* withCallback,
                                                         const char* without) {
  // Picks the wrapper and, for a command that wants an answer, registers a fresh id for it. A
  // missing callback id and the text "INVALID" both mean that no answer is wanted. When the table
  // is full it is emptied, so the older injections lose their answers and the new one is still
  // accepted.
  const auto& id = command.callbackId();
  if (id && *id != "INVALID") {
    // The browser page sees only an id of this injection, never the command's callback id.
    if (pendingInjections_.size() >= kMaxPendingInjections) pendingInjections_.clear();
    const std::string token = unguessableId();
    pendingInjections_.emplace(token, *id);
    // The id goes in as a quoted literal. The "%@" for the source stays in place and is filled by
    // injectDeferredObject.
    return replaceToken(withCallback, "%ID", javaScriptStringLiteral(token));
  }
  // Without a second wrapper the result is empty, and the source is run as it stands.
  if (!without) return std::nullopt;
  return std::string(without);
}

void ODLWKInAppBrowser::injectDeferredObject(const std::string& source,
                                             const std::optional<std::string>& wrapper) {
  if (!inAppBrowserViewController_ || !inAppBrowserViewController_->webView()) {
    log("InAppBrowser: nothing to inject into, the browser is closed");
    return;
  }
  const auto webView = inAppBrowserViewController_->webView();
  // The wrappers call the handler this defines, so it must run first. It is repeated for each
  // injection because a newly loaded page no longer has it.
  webView->evaluateJavaScript(kBootstrap, {});
  std::string script = source;
  if (wrapper) {
    // Encoding a one-element array and cutting off its brackets yields a quoted and escaped
    // literal: a"b becomes ["a\"b"] and then "a\"b".
    const auto json = odl_JSONString(Array{Value(source)});
    if (!json || json->size() < 2) return;
    // The id was filled in earlier by wrapperFor, so a "%ID" inside the source is left alone.
    script = replaceToken(*wrapper, "%@", json->substr(1, json->size() - 2));
  }
  // The result is only logged here. An answer for the command comes back separately, through
  // didReceiveScriptMessage.
  webView->evaluateJavaScript(
      script, [script](const Value& result, const std::optional<WebError>& error) {
        if (error) {
          log("evaluateJavaScript error : " + error->localizedDescription + " : " + script);
        } else if (!result.isNull()) {
          const auto text =
              result.isString() ? std::optional(result.asString()) : toJson(result).toOptional();
          if (text && !text->empty()) log(*text);
        }
      });
}

void ODLWKInAppBrowser::injectScriptCode(const ODLInvokedUrlCommand& command) {
  const Value source = command.argumentAtIndex(0);
  // With a callback the code runs inside eval, so its value can be sent back. Without one it runs
  // unwrapped. A source that is not a string becomes empty text.
  injectDeferredObject(source.isString() ? source.asString() : "",
                       wrapperFor(command, kScriptCodeWithCallback, nullptr));
}

void ODLWKInAppBrowser::injectScriptFile(const ODLInvokedUrlCommand& command) {
  const Value source = command.argumentAtIndex(0);
  // The source is the address of the script. It becomes the src of a new element, and the answer
  // waits for that element to load.
  injectDeferredObject(source.isString() ? source.asString() : "",
                       wrapperFor(command, kScriptFileWithCallback, kScriptFile));
}

void ODLWKInAppBrowser::injectStyleCode(const ODLInvokedUrlCommand& command) {
  const Value source = command.argumentAtIndex(0);
  // The source is the style text itself, placed in a new style element.
  injectDeferredObject(source.isString() ? source.asString() : "",
                       wrapperFor(command, kStyleCodeWithCallback, kStyleCode));
}

void ODLWKInAppBrowser::injectStyleFile(const ODLInvokedUrlCommand& command) {
  const Value source = command.argumentAtIndex(0);
  // The source is the address of the style sheet, attached through a link element.
  injectDeferredObject(source.isString() ? source.asString() : "",
                       wrapperFor(command, kStyleFileWithCallback, kStyleFile));
}

}  // namespace odl
