/*
 * Runs one web view and its plugins from start-up to tear-down. init creates the command queue,
 * the delegate and the subscriptions, and must come before the view loads, because later steps use
 * commandDelegate_ unchecked. Loading the view reads the configuration, adds the launch view,
 * creates the engine and the start-up plugins, and then loads the start page; the page-load
 * notification reveals the web view and may fade the launch view out. Other plugins are created on
 * first request, found through pluginsMap_ (service to class) and kept in pluginObjects_ (class to
 * instance).
 */
#include "host/ODLViewController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/AsciiCase.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLCommandDelegateImpl.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLPageScripts.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "bridge/ODLTimer.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "host/ODLConfigParser.h"
#include "platform/Platform.h"
#include "platform/PostIfAlive.h"
#include "platform/URL.h"
#include "platform/WebView.h"

namespace odl {
namespace {

constexpr const char* kDefaultEngineClass = "ODLWebViewEngine";
constexpr const char* kDefaultConfigFile = "config.xml";
constexpr double kStartPageTimeoutSeconds = 20;
constexpr double kMinimumFadeMillis = 250;
// Longest fade or splash delay honoured; keeps absurd preference values finite.
constexpr double kLongestDelayMillis = 24.0 * 60 * 60 * 1000;
constexpr Color kSystemBackgroundColor{1, 1, 1, 1};

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

std::chrono::milliseconds millis(double value) {
  // NaN has to be replaced before the clamp, which would pass it on to llround. So -5 and NaN give
  // 0, and 1e12 gives 86400000, one day.
  const double bounded = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, kLongestDelayMillis);
  return std::chrono::milliseconds(std::llround(bounded));
}

// The page-side scripts of the plugins config.xml maps (bridge/ODLPageScripts.h) start
// every top-level page of the web view, so that an application ships none of them.
void addPluginPageScripts(const std::map<std::string, std::string>& pluginsMap,
                          const std::shared_ptr<View>& view) {
  const auto webView = std::dynamic_pointer_cast<WebView>(view);
  // A view of another type, or one without a content controller, simply gets no scripts.
  const auto controller = webView ? webView->configuration().userContentController : nullptr;
  if (!controller) return;
  std::vector<std::string> classNames;
  for (const auto& [service, className] : pluginsMap) classNames.push_back(className);
  for (const auto& script : ODLPageScripts::forClasses(classNames)) {
    controller->addUserScript(UserScript{std::string(script.text), true, true});
  }
}

URLRequest startPageRequest(const std::string& url) {
  URLRequest request;
  request.url = url;
  // The request names itself as its main document, the equality by which
  // ODLIntentAndNavigationFilter recognises a top-level navigation.
  request.mainDocumentURL = url;
  request.cachePolicy = CachePolicy::UseProtocolCachePolicy;
  request.timeoutSeconds = kStartPageTimeoutSeconds;
  return request;
}

}  // namespace

ODLViewController::~ODLViewController() {
  // Covers owners that never called dispose; after an explicit call this one returns at once.
  dispose();
}

// Kept apart from construction because weak_from_this is empty until a shared_ptr owns the object.
// A second call returns early, so no notification is subscribed twice.
void ODLViewController::init() {
  if (initialized_) return;
  commandQueue_ = std::make_shared<ODLCommandQueue>(weak_from_this());
  commandDelegate_ = std::make_shared<ODLCommandDelegateImpl>(weak_from_this(), commandQueue_);

  // The observers hold the controller weakly: it owns the subscriptions, and a strong capture
  // would keep it alive through them. The lock inside each callback holds it for the length of the
  // handler.
  const std::weak_ptr<ODLViewController> weakSelf = weak_from_this();
  auto& center = platform().notificationCenter();
  const auto observe = [&](const char* name,
                           void (ODLViewController::*handler)(const Notification&)) {
    subscriptions_.push_back(center.addObserver(name, [weakSelf, handler](const Notification& n) {
      if (const auto self = weakSelf.lock()) ((*self).*handler)(n);
    }));
  };
  observe(UIApplicationWillTerminateNotification, &ODLViewController::onAppWillTerminate);
  observe(UIApplicationWillResignActiveNotification, &ODLViewController::onAppWillResignActive);
  observe(UIApplicationDidBecomeActiveNotification, &ODLViewController::onAppDidBecomeActive);
  observe(UIApplicationWillEnterForegroundNotification,
          &ODLViewController::onAppWillEnterForeground);
  observe(UIApplicationDidEnterBackgroundNotification, &ODLViewController::onAppDidEnterBackground);
  observe(ODLPageDidLoadNotification, &ODLViewController::onWebViewPageDidLoad);
  // The platform tells its view controllers about memory pressure directly; here the
  // application's notification stands in for that call.
  subscriptions_.push_back(center.addObserver(UIApplicationDidReceiveMemoryWarningNotification,
                                              [weakSelf](const Notification&) {
                                                if (const auto self = weakSelf.lock())
                                                  self->didReceiveMemoryWarning();
                                              }));

  supportedOrientations_ = parseInterfaceOrientations(
      platform().mainBundle().objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));
  initialized_ = true;
}

// ---- Configuration ----

std::optional<std::string> ODLViewController::configFilePath() {
  // A relative name is looked up in the main bundle and an absolute one is taken as it is. Both
  // failures below raise the fatal error here, so a caller that gets nullopt only has to stop.
  const std::string name = configFile_.value_or(kDefaultConfigFile);
  std::string path = name;
  if (!std::filesystem::path(name).is_absolute()) {
    const auto resource = platform().mainBundle().pathForResource(name);
    if (!resource) {
      platform().fatalError("ERROR: " + name + " not found in the main bundle!");
      return std::nullopt;
    }
    path = *resource;
  }
  std::error_code ec;
  // With the error_code form nothing is thrown; a path whose check fails counts as missing.
  if (!std::filesystem::exists(path, ec)) {
    platform().fatalError("ERROR: " + path +
                          " does not exist. Please run ondrel-ios/bin/ondrel_plist_to_config_xml "
                          "path/to/project.");
    return std::nullopt;
  }
  return path;
}

// False means that start-up must end: the file is missing or has a syntax error. An unreadable
// file returns true, so start-up continues with what the delegate holds without any parser events.
bool ODLViewController::parseConfiguration(XmlParserDelegate& delegate) {
  const auto path = configFilePath();
  if (!path) return false;
  bool readable = true;
  const bool parsed = XmlParser::parseFile(*path, delegate, &readable);
  if (!readable) {
    // The file is there but cannot be read: the handler's results stay empty.
    log("Failed to initialize XML parser.");
    return true;
  }
  // A syntax error was reported to the handler, which raised the fatal error.
  return parsed;
}

void ODLViewController::parseSettingsWithParser(XmlParserDelegate& delegate) {
  // The result can be dropped, since a missing file has already raised the fatal error and a
  // syntax error has gone to the delegate. ODLIntentAndNavigationFilter uses this for its own pass
  // over the same file.
  parseConfiguration(delegate);
}

// Parses first and copies afterwards, so a failed parse leaves the plugin map, the settings and
// the start page as they were.
bool ODLViewController::loadSettings() {
  const auto configParser = std::make_shared<ODLConfigParser>();
  const ODLConfigParser& parser = *configParser;
  configParser_ = configParser;
  if (!parseConfiguration(*configParser)) return false;

  pluginsMap_.clear();
  for (const auto& [service, className] : parser.pluginsDict()) {
    // Keys are copied unchanged, while getCommandInstance searches with a lowercased name, so the
    // parser's keys have to be lowercase already. Entries whose class name is not a string are
    // left out.
    if (className.isString()) pluginsMap_[service] = className.asString();
  }
  startupPluginNames_ = parser.startupPluginNames();
  settings_ = parser.settings();

  if (wwwFolderName_.empty()) wwwFolderName_ = "www";
  // A start page set on the controller beforehand wins over the configured one, and "index.html"
  // is used only if both are absent.
  if (parser.startPage() && startPage_.empty()) startPage_ = *parser.startPage();
  if (startPage_.empty()) startPage_ = "index.html";
  // Instances created under the previous map go with it. A plugin registered by hand before the
  // view loads is therefore lost here and has to be registered afterwards.
  pluginObjects_.clear();
  return true;
}

// ---- Start and error URLs ----

std::optional<std::string> ODLViewController::appUrl() {
  if (contains(startPage_, "://")) return startPage_;
  if (contains(wwwFolderName_, "://")) return wwwFolderName_ + "/" + startPage_;
  if (contains(wwwFolderName_, ".bundle") || contains(wwwFolderName_, ".framework")) {
    std::filesystem::path folder(wwwFolderName_);
    if (folder.is_relative()) folder = platform().mainBundle().bundlePath() / folder;
    const auto bundle = Bundle::open(folder);
    if (!bundle) return std::nullopt;
    const auto resource = bundle->pathForResource(startPage_);
    if (!resource) return std::nullopt;
    return URL::fileURLWithPath(*resource).absoluteString();
  }
  return startPageFileURL();
}

std::optional<std::string> ODLViewController::startPageFileURL() {
  // The path part of the start page names the file; a query or fragment is kept.
  const auto suffixStart = startPage_.find_first_of("?#");
  const auto parsed = URL::parse(startPage_);
  // For "index.html?a=1#top" the suffix starts at 10 and only "index.html" is looked up, as no
  // file carries the query in its name. If the text does not parse, the part before the suffix is
  // used; with no suffix, substr takes the whole string.
  const std::string path = parsed ? parsed->path() : startPage_.substr(0, suffixStart);
  const auto resource = commandDelegate_->pathForResource(path);
  if (!resource) return std::nullopt;
  const URL fileURL = URL::fileURLWithPath(*resource);
  if (suffixStart == std::string::npos) return fileURL.absoluteString();
  // Puts "?a=1#top" back on the file URL; should that fail, the page still loads without it.
  const auto resolved = fileURL.resolve(startPage_.substr(suffixStart));
  return resolved ? resolved->absoluteString() : fileURL.absoluteString();
}

std::optional<std::string> ODLViewController::errorURL() {
  const Value* setting = ondrelSettingForKey(settings_, pref::ErrorUrl);
  // Nullopt, here or for a file that is not found, sends loadStartPage on to its built-in message.
  if (!setting || !setting->isString()) return std::nullopt;
  const std::string& errorUrl = setting->asString();
  if (contains(errorUrl, "://")) return errorUrl;
  const auto parsed = URL::parse(errorUrl);
  const auto resource = commandDelegate_->pathForResource(parsed ? parsed->path() : errorUrl);
  if (!resource) return std::nullopt;
  return URL::fileURLWithPath(*resource).absoluteString();
}

// ---- View loading and the start sequence ----

std::shared_ptr<View> ODLViewController::webView() const {
  // Null before the engine exists and again after dispose, so callers have to test it.
  return webViewEngine_ ? webViewEngine_->engineWebView() : nullptr;
}

std::shared_ptr<ODLCommandDelegate> ODLViewController::commandDelegate() const {
  return commandDelegate_;
}

void ODLViewController::loadViewIfNeeded() {
  if (viewLoaded_) return;
  if (!view_) view_ = platform().createView(platform().application().screenBounds());
  // Set before viewDidLoad, so that a plugin which asks for the view during start-up does not
  // begin a second load.
  viewLoaded_ = true;
  viewDidLoad();
}

void ODLViewController::viewDidLoad() {
  if (!view_) view_ = platform().createView(platform().application().screenBounds());
  viewLoaded_ = true;
  // Settings come first because the engine class, the start page and the plugin map are all taken
  // from them. On failure nothing further is created.
  if (!loadSettings()) return;
  if (!launchView_) createLaunchView();
  // A web view that already exists is kept, and its page scripts are not added a second time.
  if (!webView()) {
    createGapView();
    if (!webViewEngine_) return;  // a fatal error ended start-up
    addPluginPageScripts(pluginsMap_, webView());
  }

  // Start-up plugins follow the engine, which they are given on creation, and precede the start
  // page, so that observers and user scripts they add in pluginInitialize are in place when it
  // loads.
  if (!startupPluginNames_.empty()) {
    ODLTimer::start("TotalPluginStartup");
    for (const std::string& name : startupPluginNames_) {
      ODLTimer::start(name);
      // The return value is not needed: the instance stays in pluginObjects_, and a name without a
      // usable class is skipped.
      getCommandInstance(name);
      ODLTimer::stop(name);
    }
    ODLTimer::stop("TotalPluginStartup");
  }

  loadStartPage();
  applyColors();
}

void ODLViewController::loadStartPage() {
  // Tries three things in turn: the start page, the configured error page with the message in its
  // query, and a bare HTML page with the message. Each success returns, so just one load is
  // started.
  if (const auto url = appUrl()) {
    webViewEngine_->loadRequest(startPageRequest(*url));
    return;
  }
  const std::string message =
      "ERROR: Start Page at '" + wwwFolderName_ + "/" + startPage_ + "' was not found.";
  log(message);
  if (const auto error = errorURL()) {
    // The message contains spaces and quotes, so it is percent-encoded before it becomes part of
    // the URL. An error URL that does not parse leads to the bare page below.
    const auto base = URL::parse(*error);
    const auto withQuery =
        base ? base->resolve("?error=" + percentEncode(message, URLCharacterSet::Path))
             : std::nullopt;
    if (withQuery) {
      log(withQuery->absoluteString());
      URLRequest request;
      request.url = withQuery->absoluteString();
      request.mainDocumentURL = request.url;
      webViewEngine_->loadRequest(request);
      return;
    }
  }
  webViewEngine_->loadHTMLString("<html><body> " + message + " </body></html>", std::nullopt);
}

void ODLViewController::applyColors() {
  const Bundle& bundle = platform().mainBundle();
  // Fallbacks chain: without a splash colour the launch view takes the page background, and
  // without that both take the system colour. A bundle that names only BackgroundColor thus
  // colours both views alike.
  const Color background = bundle.namedColor("BackgroundColor").value_or(kSystemBackgroundColor);
  const Color launch = bundle.namedColor("SplashScreenBackgroundColor").value_or(background);
  if (const auto web = webView()) web->setBackgroundColor(background);
  if (launchView_) launchView_->setBackgroundColor(launch);
}

std::shared_ptr<ODLPlugin> ODLViewController::initWebViewEngine(const std::string& className,
                                                                const Rect& bounds) {
  // A non-null result does not prove that there is an engine, since an object of another class
  // comes back without initWithFrame having been called; the caller casts again to find out. Null
  // also covers an engine that refused the frame.
  auto instance = ODLClassRegistry::shared().create(className);
  const auto engine = std::dynamic_pointer_cast<ODLWebViewEngineProtocol>(instance);
  if (!engine) return instance;  // not an engine: the caller refuses it
  // This host never hands the engine a ready configuration, so the plain form is used.
  if (!engine->initWithFrame(bounds)) return nullptr;
  return instance;
}

// Chooses the engine, registers it as a plugin and stores it in webViewEngine_. The preferred
// class is used only if it is registered, is an engine, accepts the frame and says it can load the
// start URL; otherwise the default class is created without that last question. If neither setting
// is given, both names are the same, so a failed probe leads to a second instance of that class.
std::shared_ptr<View> ODLViewController::newOndrelViewWithFrame(const Rect& bounds) {
  const std::string defaultEngineName =
      ondrelStringSettingForKey(settings_, pref::OndrelDefaultWebViewEngine)
          .value_or(kDefaultEngineClass);
  const std::string preferredEngineName =
      ondrelStringSettingForKey(settings_, pref::OndrelWebViewEngine).value_or(defaultEngineName);

  std::shared_ptr<ODLPlugin> plugin;
  std::shared_ptr<ODLWebViewEngineProtocol> engine;
  if (ODLClassRegistry::shared().contains(preferredEngineName)) {
    auto candidate = initWebViewEngine(preferredEngineName, bounds);
    auto candidateEngine = std::dynamic_pointer_cast<ODLWebViewEngineProtocol>(candidate);
    if (candidateEngine) {
      URLRequest probe;
      // A start page that cannot be found is probed as an empty URL, so the engine decides whether
      // it accepts that.
      probe.url = appUrl().value_or("");
      if (candidateEngine->canLoadRequest(probe)) {
        // Both pointers refer to one object and are moved together; a rejected candidate is
        // released at the end of this block.
        plugin = std::move(candidate);
        engine = std::move(candidateEngine);
      }
    }
  }
  if (!engine) {
    plugin = initWebViewEngine(defaultEngineName, bounds);
    engine = std::dynamic_pointer_cast<ODLWebViewEngineProtocol>(plugin);
    if (!engine) {
      platform().fatalError(
          "we expected the default web view engine to conform to the ODLWebViewEngineProtocol");
      return nullptr;
    }
  }
  // Registered under the preferred name even when the default class stands in for it.
  registerPluginWithClassName(plugin, preferredEngineName);
  // Assigned after the registration, which has already run the engine's pluginInitialize. On a
  // first start, webView() of this controller therefore still returns null during that call.
  webViewEngine_ = engine;
  const auto webView = std::dynamic_pointer_cast<WebView>(engine->engineWebView());
  // False for a view that is not a WebView, so the delegate is told either way.
  commandDelegate_->setPageTakesSharedPayloads(webView && webView->takesSharedPayloads());
  return engine->engineWebView();
}

void ODLViewController::createGapView() {
  const auto web = newOndrelViewWithFrame(view_->bounds());
  // No engine could be created; webViewEngine_ is still empty, and viewDidLoad stops on that.
  if (!web) return;
  // Hidden until onWebViewPageDidLoad shows it, so the empty view is not seen before the first
  // page.
  web->setHidden(true);
  web->setResizesWithParent(true);
  view_->addSubview(web);
  // The launch view was added earlier; without this the web view would lie on top of it.
  view_->sendSubviewToBack(web);
}

void ODLViewController::createLaunchView() {
  auto launch = platform().createView(view_->bounds());
  // Starts fully transparent; showLaunchScreen(true) is what fades it in.
  launch->setAlpha(0);
  launch->setResizesWithParent(true);
  const Value* storyboard =
      platform().mainBundle().objectForInfoDictionaryKey("UILaunchStoryboardName");
  // The storyboard is optional: without a usable name or view, the launch view is a plain area
  // that applyColors fills.
  if (storyboard && storyboard->isString() && !storyboard->asString().empty()) {
    if (auto content = launchStoryboardView(storyboard->asString())) {
      content->setFrame(launch->bounds());
      content->setResizesWithParent(true);
      launch->addSubview(content);
      launchStoryboardView_ = std::move(content);
    }
  }
  launchView_ = launch;
  view_->addSubview(launch);
}

// ---- Plugins ----

std::shared_ptr<ODLPlugin> ODLViewController::getCommandInstance(const std::string& pluginName) {
  // Names are matched without regard to ASCII case, so "Camera" and "camera" find the same entry.
  // An unmapped name returns null without a log line, unlike a mapped class that cannot be
  // created.
  const auto mapped = pluginsMap_.find(asciiLowercase(pluginName));
  if (mapped == pluginsMap_.end()) return nullptr;
  const std::string className = mapped->second;
  // Instances are kept by class, so two services mapped to one class share one plugin and its
  // state.
  if (const auto existing = pluginObjects_.find(className); existing != pluginObjects_.end()) {
    return existing->second;
  }

  auto& registry = ODLClassRegistry::shared();
  auto plugin = registry.create(className);
  if (!plugin) {
    // Classes qualified by the application's module are registered as "Executable.Class".
    const Value* executable =
        platform().mainBundle().objectForInfoDictionaryKey("CFBundleExecutable");
    if (executable && executable->isString()) {
      // With the executable "App" and the class "Camera" this asks for "App.Camera". The instance
      // is still stored under the plain class name, where the next lookup searches for it.
      plugin = registry.create(executable->asString() + "." + className);
    }
  }
  if (!plugin) {
    log("ODLPlugin class " + className + " (pluginName: " + pluginName + ") does not exist.");
    return nullptr;
  }
  // The engine has to be set before the registration, because that runs pluginInitialize, where a
  // plugin such as ODLGestureHandler already asks for its web view.
  plugin->initWithWebViewEngine(webViewEngine_);
  registerPluginWithClassName(plugin, className);
  return plugin;
}

// Host, delegate and table entry are in place before pluginInitialize runs: the plugin can use the
// first two there, and a nested request for the same class finds this instance instead of creating
// another.
void ODLViewController::registerPluginWithClassName(const std::shared_ptr<ODLPlugin>& plugin,
                                                    const std::string& className) {
  if (!plugin) return;
  plugin->setViewController(weak_from_this());
  plugin->setCommandDelegate(commandDelegate_);
  pluginObjects_[className] = plugin;
  plugin->pluginInitialize();
}

void ODLViewController::registerPluginWithPluginName(const std::shared_ptr<ODLPlugin>& plugin,
                                                     const std::string& pluginName) {
  if (!plugin) return;
  plugin->setViewController(weak_from_this());
  plugin->setCommandDelegate(commandDelegate_);
  // Stored under the plugin's own class name, and the service name is mapped to that same text;
  // getCommandInstance needs the two to agree. The service name is lowercased to suit its lookup.
  pluginObjects_[plugin->className()] = plugin;
  pluginsMap_[asciiLowercase(pluginName)] = plugin->className();
  plugin->pluginInitialize();
}

// ---- Launch view ----

void ODLViewController::showLaunchScreen(bool visible) {
  if (!launchView_) return;
  // The configured fade can only lengthen the minimum: 100 becomes 250, while 1000 stays 1000.
  const double fade = std::max(
      kMinimumFadeMillis,
      ondrelFloatSettingForKey(settings_, pref::FadeSplashScreenDuration, kMinimumFadeMillis));
  launchView_->animateAlpha(visible ? 1.0 : 0.0, millis(fade));
  if (!visible) {
    // Focus moves as soon as the fade-out has been started, without waiting for its end, so key
    // input goes to the page.
    if (const auto web = webView()) web->becomeFirstResponder();
  }
}

void ODLViewController::onWebViewPageDidLoad(const Notification&) {
  // Done before the preference is read, so the page becomes visible under the launch view even if
  // that one is not hidden automatically.
  if (const auto web = webView()) web->setHidden(false);
  // With the preference off, the launch view stays until something calls showLaunchScreen(false),
  // as the "hide" action of ODLLaunchScreen does.
  if (!ondrelBoolSettingForKey(settings_, pref::AutoHideSplashScreen, true)) return;
  const double delay = ondrelFloatSettingForKey(settings_, pref::SplashScreenDelay, 0);
  if (delay == 0) {
    showLaunchScreen(false);
    return;
  }
  auto& runLoop = platform().runLoop();
  // Another page load during the delay starts the wait again, so at most one timer is pending.
  // With a delay of 3000 and loads at 0 and 1000 ms, the fade begins at 4000.
  if (splashTimer_) runLoop.cancel(*splashTimer_);
  const std::weak_ptr<ODLViewController> weakSelf = weak_from_this();
  splashTimer_ = postAfterIfAlive(millis(delay), weakSelf, [](const auto& self) {
    // The timer has fired, so its handle is dropped first; otherwise a later load or dispose would
    // cancel a timer that no longer exists.
    self->splashTimer_.reset();
    self->showLaunchScreen(false);
  });
}

// ---- Orientations ----

std::vector<int> ODLViewController::parseInterfaceOrientations(const Value* names) {
  std::vector<int> orientations;
  if (names && names->isArray()) {
    for (const Value& name : names->asArray()) {
      const std::string& text = name.asString();
      // Names other than these four are skipped, and the order of the list is kept.
      if (text == "UIInterfaceOrientationPortrait") {
        orientations.push_back(InterfaceOrientationPortrait);
      } else if (text == "UIInterfaceOrientationPortraitUpsideDown") {
        orientations.push_back(InterfaceOrientationPortraitUpsideDown);
      } else if (text == "UIInterfaceOrientationLandscapeLeft") {
        orientations.push_back(InterfaceOrientationLandscapeLeft);
      } else if (text == "UIInterfaceOrientationLandscapeRight") {
        orientations.push_back(InterfaceOrientationLandscapeRight);
      }
    }
  }
  // The list is never empty, so the mask built from it has at least one bit set even without a
  // usable entry.
  if (orientations.empty()) orientations.push_back(InterfaceOrientationPortrait);
  return orientations;
}

unsigned ODLViewController::supportedInterfaceOrientations() const {
  unsigned mask = 0;
  // Each orientation value is a bit position: the values 1 and 3 give binary 1010, which is 10. A
  // repeated entry changes nothing.
  for (const int orientation : supportedOrientations_) mask |= 1u << orientation;
  return mask;
}

bool ODLViewController::supportsOrientation(int orientation) const {
  return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
         supportedOrientations_.end();
}

// ---- Application state ----

bool ODLViewController::isUrlEmpty(const std::optional<std::string>& url) {
  return !url || url->empty() || *url == "about:blank";
}

bool ODLViewController::checkAndReinitViewUrl() {
  // Acts only if the engine shows no page, so returning to the application does not throw away the
  // page in use.
  if (!webViewEngine_ || !isUrlEmpty(webViewEngine_->URL())) return false;
  const auto url = appUrl();
  // Without a start URL nothing is loaded and the result is false; no error page is shown on this
  // path.
  if (isUrlEmpty(url)) return false;
  webViewEngine_->loadRequest(startPageRequest(*url));
  return true;
}

// Resign and pause ask for the immediate form, since the application may be suspended right after
// their handlers; active and resume use the ordinary one. The four handlers check for an empty web
// view before they send their event.
void ODLViewController::fireDocumentEvent(const std::string& js, bool immediately) {
  if (immediately) {
    // Evaluated before the handler returns, before the application is suspended.
    commandDelegate_->evalJs(js, false);
  } else {
    commandDelegate_->evalJs(js);
  }
}

void ODLViewController::onAppWillResignActive(const Notification&) {
  checkAndReinitViewUrl();
  fireDocumentEvent("ondrel.fireDocumentEvent('resign');", true);
}

void ODLViewController::onAppDidBecomeActive(const Notification&) {
  checkAndReinitViewUrl();
  fireDocumentEvent("ondrel.fireDocumentEvent('active');", false);
}

void ODLViewController::onAppWillEnterForeground(const Notification&) {
  checkAndReinitViewUrl();
  fireDocumentEvent("ondrel.fireDocumentEvent('resume');", false);
}

void ODLViewController::onAppDidEnterBackground(const Notification&) {
  checkAndReinitViewUrl();
  fireDocumentEvent("ondrel.fireDocumentEvent('pause', null, true);", true);
}

namespace {

// Removes everything below `folder`, deepest entries first; logs each failure and goes on.
void removeContents(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  // A folder that is missing or cannot be opened is left without a log line.
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    std::error_code statusError;
    // symlink_status does not follow links, so a link to a directory is deleted as a link and the
    // files it points to stay untouched.
    if (std::filesystem::symlink_status(path, statusError).type() ==
        std::filesystem::file_type::directory) {
      // A directory can only be removed once it is empty, so its contents go first.
      removeContents(path);
    }
    std::error_code removeError;
    // False without an error means that the entry was already gone, which is not worth a log line.
    if (!std::filesystem::remove(path, removeError) && removeError) {
      log("Failed to delete: " + path.string() + " (error: " + removeError.message() + ")");
    }
    if (ec) break;
  }
}

}  // namespace

void ODLViewController::onAppWillTerminate(const Notification&) {
  // Only the contents go; the temporary folder itself remains.
  removeContents(platform().directories().temporary());
}

void ODLViewController::didReceiveMemoryWarning() {
  bool doPurge = true;
  // A copy: a plugin may be created or replaced while we walk the registry.
  const auto plugins = pluginObjects_;
  for (const auto& [className, plugin] : plugins) {
    // One busy plugin holds back the purge for this warning, and nothing here repeats it later;
    // the next warning asks again. The loop does not stop at the first, so each busy plugin is
    // logged.
    if (plugin && plugin->hasPendingOperation()) {
      log("Plugin '" + plugin->className() +
          "' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.");
      doPurge = false;
    }
  }
  if (doPurge) purgeMemory();
}

// ---- View life cycle ----

void ODLViewController::viewWillAppear(bool) {
  // The view events are passed on as notifications, so observers need no reference to this
  // controller; the animation flag is not forwarded.
  platform().notificationCenter().post(ODLViewWillAppearNotification);
}
void ODLViewController::viewDidAppear(bool) {
  platform().notificationCenter().post(ODLViewDidAppearNotification);
}
void ODLViewController::viewWillDisappear(bool) {
  platform().notificationCenter().post(ODLViewWillDisappearNotification);
}
void ODLViewController::viewDidDisappear(bool) {
  platform().notificationCenter().post(ODLViewDidDisappearNotification);
}
void ODLViewController::viewWillLayoutSubviews() {
  platform().notificationCenter().post(ODLViewWillLayoutSubviewsNotification);
}
void ODLViewController::viewDidLayoutSubviews() {
  platform().notificationCenter().post(ODLViewDidLayoutSubviewsNotification);
}
void ODLViewController::viewWillTransitionToSize(const Size& size) {
  // The new size travels in the notification's user data under "width" and "height", so observers
  // need not ask the view, which may still have its old size.
  platform().notificationCenter().post(ODLViewWillTransitionToSizeNotification, nullptr,
                                       Dictionary{{"width", size.width}, {"height", size.height}});
}

void ODLViewController::rootViewDidResize(const Size& size) {
  // Observers get the new size first and then the pair of layout events, in the same order for
  // each resize.
  viewWillTransitionToSize(size);
  viewWillLayoutSubviews();
  viewDidLayoutSubviews();
}

void ODLViewController::rootViewVisibilityChanged(bool visible) {
  if (visible) {
    viewWillAppear(false);
    viewDidAppear(false);
  } else {
    viewWillDisappear(false);
    viewDidDisappear(false);
  }
}

// ---- Tear-down ----

void ODLViewController::dispose() {
  if (disposed_) return;
  // Set before anything else, so a plugin that calls dispose again from its own tear-down returns
  // at once.
  disposed_ = true;
  // Dropped first, so that application events no longer start work on objects that are being taken
  // apart.
  subscriptions_.clear();
  // The platform may already be gone when the last reference is released late; then there is no
  // run loop to ask.
  if (splashTimer_ && hasPlatform()) platform().runLoop().cancel(*splashTimer_);
  splashTimer_.reset();
  if (commandQueue_) commandQueue_->dispose();
  // A copy, because a plugin's dispose may change pluginObjects_ during the loop. It also keeps
  // the plugins, including the engine, alive until this function returns.
  const auto plugins = pluginObjects_;
  for (const auto& [className, plugin] : plugins) {
    if (plugin) plugin->dispose();
  }
  // Replaces the page while the engine is still held, so the old content does not run on during
  // the rest of the tear-down.
  if (webViewEngine_) webViewEngine_->loadHTMLString("about:blank", std::nullopt);
  pluginObjects_.clear();
  // webView() goes through webViewEngine_, so the view has to leave its parent before the engine
  // pointer is reset.
  if (const auto web = webView()) web->removeFromSuperview();
  webViewEngine_.reset();
}

}  // namespace odl
