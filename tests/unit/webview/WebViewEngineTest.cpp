// The default engine: configuration from preferences, scheme and origin, bridge messages,
// loads and the file-URL rewrite, navigation decisions, page notifications, load failures
// and recovery.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Log.h"
#include "platform/URL.h"
#include "support/RecordingPlugin.h"
#include "webview/ODLURLSchemeHandler.h"
#include "webview/ODLWebViewUIDelegate.h"
#include "webview/ODLWebViewWeakScriptMessageHandler.h"

namespace odl::test {
namespace {

// Runs the web view engine against a simulated web view and checks what preferences, page
// messages, navigations and failures make it do. Settings are written before startEngine, because
// the engine reads them while it builds the web view, and plugins are registered once it is
// running. Page-side events are then injected through the web view or the notification center.
// Results are read from recorded loads, scripts and log lines, and from plugins that note what
// they were asked.
URLRequest requestFor(std::string url) {
  URLRequest request;
  request.url = std::move(url);
  return request;
}

// Describes a link followed in the main frame. Tests that need a sub-frame or a user gesture
// change the returned copy.
NavigationAction linkTo(const std::string& url) {
  NavigationAction action;
  action.request.url = url;
  action.navigationType = NavigationTypeLinkActivated;
  action.targetFrameIsMain = true;
  return action;
}

// Goes through the URL class so that characters needing escapes in the application's path appear
// the same way in expected and actual strings.
std::string fileURL(const std::filesystem::path& path) {
  return URL::fileURLWithPath(path.string()).absoluteString();
}

TEST_F(EngineTest, WithoutSchemeServesFileURLsWithReadAccessToTheirFolder) {
  startEngine();
  EXPECT_TRUE(engine->odlIsFileScheme());
  EXPECT_FALSE(host->appScheme());
  EXPECT_FALSE(engine->assetsURL());
  const auto& configuration = webView->configuration();
  EXPECT_TRUE(configuration.schemeHandlers.empty());
  EXPECT_TRUE(configuration.userContentController->userScripts().empty());
  // This is the channel on which the page's bridge messages arrive; it is registered with or
  // without a scheme.
  EXPECT_EQ(configuration.userContentController->handlers().count("ondrel"), 1u);
  EXPECT_TRUE(configuration.processPool);

  const auto page = app() / "www" / "index.html";
  engine->loadRequest(requestFor(fileURL(page) + "?x=1"));
  ASSERT_EQ(webView->loads().size(), 1u);
  EXPECT_EQ(webView->loads()[0].kind, SimWebView::Load::Kind::File);
  EXPECT_EQ(webView->loads()[0].url, fileURL(page) + "?x=1");
  // WebKit lets a file page read only below the folder it is given, so the whole web folder is
  // named, not just the page. The true marks it as a directory, and the query of the page is not
  // part of it.
  EXPECT_EQ(webView->loads()[0].readAccessURL,
            URL::fileURLWithPath((app() / "www").string(), true).absoluteString());
}

TEST_F(EngineTest, SchemeAndHostnameMakeTheOrigin) {
  struct Case {
    const char* scheme;
    std::optional<const char*> hostname;
    const char* appScheme;
    const char* origin;
  };
  // "https" is replaced by "app" because WebKit handles https itself and accepts no custom handler
  // for it. Without a hostname the origin uses localhost; the third row shows both values taken
  // from the settings.
  for (const Case& c : {Case{"https", std::nullopt, "app", "app://localhost"},
                        Case{"app", std::nullopt, "app", "app://localhost"},
                        Case{"myapp", "example", "myapp", "myapp://example"}}) {
    SCOPED_TRACE(c.scheme);
    // A new host for each row keeps the "hostname" of one row out of the next.
    host = FakeHost::create();
    setSetting("scheme", c.scheme);
    if (c.hostname) setSetting("hostname", *c.hostname);
    startEngine();
    EXPECT_FALSE(engine->odlIsFileScheme());
    EXPECT_EQ(host->appScheme(), c.appScheme);
    EXPECT_EQ(engine->assetsURL(), c.origin);
    const auto& configuration = webView->configuration();
    ASSERT_EQ(configuration.schemeHandlers.count(c.appScheme), 1u);
    // The registered handler must be the same object the engine exposes, not a second one.
    EXPECT_EQ(configuration.schemeHandlers.at(c.appScheme), engine->schemeHandler());
    const auto& scripts = configuration.userContentController->userScripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].source, std::string("window.ODL_ASSETS_URL = '") + c.origin + "';");
    // The script runs before the page's own scripts, which can therefore read the variable from
    // their first line on.
    EXPECT_TRUE(scripts[0].atDocumentStart);
    EXPECT_TRUE(scripts[0].forMainFrameOnly);
  }
}

TEST_F(EngineTest, FileURLsUnderTheAppSchemeAreRewrittenToTheOrigin) {
  writeAppFile("www/sub/page.html", "<p>page</p>");
  setSetting("scheme", "app");
  startEngine();
  const auto www = app() / "www";
  struct Case {
    std::string request;
    std::string expected;
  };
  // The part up to the web folder is cut off and the rest appended to the origin, so
  // www/sub/page.html becomes /sub/page.html; query and fragment stay. config.xml lies outside
  // www, so its full path is encoded behind the prefix. A web address is left alone.
  const std::vector<Case> cases = {
      {fileURL(www / "index.html") + "?x=1#top", "app://localhost/index.html?x=1#top"},
      {fileURL(www / "index.html"), "app://localhost/index.html"},
      // Other files of the web folder keep their place in it.
      {fileURL(www / "sub" / "page.html") + "#a", "app://localhost/sub/page.html#a"},
      // Files elsewhere go through the absolute-file prefix.
      {fileURL(app() / "config.xml"),
       "app://localhost/_app_file_" +
           percentEncode((app() / "config.xml").string(), URLCharacterSet::Path)},
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    engine->loadRequest(requestFor(c.request));
    ASSERT_FALSE(webView->loads().empty());
    // The load is an ordinary request now, unlike the file load with read access that is used when
    // no scheme is set.
    EXPECT_EQ(webView->loads().back().kind, SimWebView::Load::Kind::Request);
    EXPECT_EQ(webView->loads().back().url, c.expected);
  }
}

TEST_F(EngineTest, RewrittenFileURLsAreServedByTheSchemeHandler) {
  writeAppFile("www/sub/page.html", "<p>page</p>");
  setSetting("scheme", "app");
  startEngine();
  engine->loadRequest(requestFor(fileURL(app() / "www" / "sub" / "page.html")));
  // Feeds the rewritten address straight into the scheme handler. The rewrite and the handler must
  // agree on the web folder, or this would answer 404 although each side looks right alone.
  const auto task = webView->startSchemeTask(webView->loads().back().url);
  ASSERT_TRUE(task && task->response());
  EXPECT_EQ(task->response()->statusCode, 200);
  EXPECT_EQ(std::string(task->data().begin(), task->data().end()), "<p>page</p>");
}

TEST_F(EngineTest, ConfigurationFollowsThePreferences) {
  setSetting("AllowInlineMediaPlayback", "true");
  setSetting("MediaTypesRequiringUserActionForPlayback", "video");
  setSetting("SuppressesIncrementalRendering", "true");
  setSetting("MediaPlaybackAllowsAirPlay", "true");
  // Two settings speak about AirPlay and contradict each other here. The expected false shows that
  // this one wins over MediaPlaybackAllowsAirPlay.
  setSetting("AllowsAirPlayForMediaPlayback", "false");
  setSetting("AppendUserAgent", "MyApp/2");
  setSetting("PreferredContentMode", "desktop");
  setSetting("LimitsNavigationsToAppBoundDomains", "true");
  setSetting("InspectableWebview", "false");
  setSetting("AllowNewWindows", "true");
  // Settings are text, so the fraction has to survive the conversion to a number.
  setSetting("MinimumFontSize", "12.5");
  setSetting("DisallowOverscroll", "true");
  setSetting("WKWebViewDecelerationSpeed", "fast");
  setSetting("AllowBackForwardNavigationGestures", "true");
  setSetting("Allow3DTouchLinkPreview", "false");
  startEngine();
  const auto& c = webView->configuration();
  EXPECT_TRUE(c.allowsInlineMediaPlayback);
  EXPECT_EQ(c.mediaTypesRequiringUserActionForPlayback, MediaTypes::Video);
  EXPECT_TRUE(c.suppressesIncrementalRendering);
  EXPECT_FALSE(c.allowsAirPlayForMediaPlayback);
  EXPECT_EQ(c.applicationNameForUserAgent, "MyApp/2");
  EXPECT_EQ(c.preferredContentMode, ContentMode::Desktop);
  EXPECT_TRUE(c.limitsNavigationsToAppBoundDomains);
  EXPECT_FALSE(webView->inspectable());
  // AppendUserAgent goes into the application name and leaves the custom user agent unset, since a
  // custom one would replace the whole string.
  EXPECT_FALSE(webView->customUserAgent());
  EXPECT_TRUE(engine->uiDelegate()->allowNewWindows());
  EXPECT_EQ(webView->uiDelegate(), engine->uiDelegate());
  EXPECT_DOUBLE_EQ(webView->minimumFontSize(), 12.5);
  EXPECT_FALSE(webView->scrollView().bounces());
  EXPECT_TRUE(webView->scrollView().fastDeceleration());
  EXPECT_TRUE(webView->allowsBackForwardNavigationGestures());
  EXPECT_FALSE(webView->allowsLinkPreview());
  // The title comes from the application's Info.plist, not from a setting.
  EXPECT_EQ(engine->uiDelegate()->title(), "Test");  // CFBundleDisplayName
}

// A media-types preference that is not set takes the default without a word; only a value
// the engine does not know is logged.
TEST_F(EngineTest, DefaultsAndTheInvalidMediaTypesLine) {
  setSetting("OverrideUserAgent", "Custom/1.0");
  // With both settings present the override wins and this one is dropped: the application name
  // stays empty further down.
  setSetting("AppendUserAgent", "Ignored");
  // Capturing starts before the engine does, because the lines of interest are written during
  // start-up.
  LogCapture capture;
  startEngine();
  const auto& c = webView->configuration();
  EXPECT_EQ(capture.count("Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. "
                          "Fallback to default value of \"all\" types."),
            0u);
  EXPECT_EQ(c.mediaTypesRequiringUserActionForPlayback, MediaTypes::All);
  EXPECT_TRUE(c.allowsAirPlayForMediaPlayback);
  EXPECT_FALSE(c.applicationNameForUserAgent);
  EXPECT_EQ(webView->customUserAgent(), "Custom/1.0");
  EXPECT_TRUE(webView->inspectable());
  EXPECT_TRUE(webView->scrollView().bounces());
  EXPECT_TRUE(webView->allowsLinkPreview());
  EXPECT_FALSE(engine->uiDelegate()->allowNewWindows());
  EXPECT_TRUE(capture.contains("ODLWebViewEngine will reload WKWebView if required on resume"));
  EXPECT_TRUE(capture.contains("Using WKWebView"));
}

TEST_F(EngineTest, AWrongMediaTypesValueIsLoggedAndFallsBackToAll) {
  // Not one of the known values, so the fallback line must appear exactly once and playback still
  // needs a user action for all types.
  setSetting("MediaTypesRequiringUserActionForPlayback", "sometimes");
  LogCapture capture;
  startEngine();
  EXPECT_EQ(capture.count("Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. "
                          "Fallback to default value of \"all\" types."),
            1u);
  EXPECT_EQ(webView->configuration().mediaTypesRequiringUserActionForPlayback, MediaTypes::All);
}

TEST_F(EngineTest, BridgeMessagesRunThroughTheCommandQueue) {
  startEngine();
  const auto plugin = std::make_shared<RecordingPlugin>();
  host->registerPlugin(plugin, "RecordingPlugin", "Echo");
  LogCapture capture;
  // The body holds callback id, service, action and arguments. "Echo" is the name given at
  // registration, and just the inner array reaches the plugin.
  EXPECT_TRUE(webView->postScriptMessage("ondrel", Array{"Echo1", "Echo", "echo", Array{1, "a"}}));
  ASSERT_EQ(plugin->commands.size(), 1u);
  EXPECT_EQ(plugin->commands[0], (Array{1, "a"}));
  // Another channel name is not the bridge.
  webView->configuration().userContentController->addScriptMessageHandler(
      std::make_shared<ODLWebViewWeakScriptMessageHandler>(engine), "other");
  // The body is well formed and the handler leads to the same engine, so the unchanged count shows
  // that the channel name itself is checked.
  webView->postScriptMessage("other", Array{"Echo2", "Echo", "echo", Array{}});
  EXPECT_EQ(plugin->commands.size(), 1u);
  EXPECT_FALSE(capture.containsSubstring("FAILED pluginJSON"));
}

// Only the main frame reaches the plugins, and sub-frames of the origins the application
// names in "BridgeFrameOrigins".
TEST_F(EngineTest, SubFramesReachTheBridgeOnlyFromNamedOrigins) {
  // Entries may be separated by a comma, by spaces or by both.
  setSetting("BridgeFrameOrigins", "https://pay.example, https://maps.example:8443 null");
  startEngine();
  const auto plugin = std::make_shared<RecordingPlugin>();
  host->registerPlugin(plugin, "RecordingPlugin", "Echo");
  struct Case {
    bool mainFrame;
    std::string origin;
    bool reaches;
  };
  // Origins are compared with their port: maps.example is named with 8443, so the same host
  // without it is refused. The main frame gets through without being named.
  const std::vector<Case> cases = {
      {true, "app://localhost", true},
      {false, "https://pay.example", true},
      {false, "https://maps.example:8443", true},
      {false, "https://maps.example", false},
      {false, "https://evil.example", false},
      {false, "app://localhost", false},  // a sub-frame of the app's own origin is not named
      {false, "null", false},             // sandboxed frames: "null" never names an origin
      {false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    LogCapture capture;
    plugin->commands.clear();
    ScriptMessage message{"ondrel", Array{"Echo1", "Echo", "echo", Array{}}, c.mainFrame};
    message.frameOrigin = c.origin;
    // The message is dispatched by hand because both its frame flag and its origin have to be
    // chosen for each row.
    webView->configuration().userContentController->dispatch(message);
    EXPECT_EQ(plugin->commands.size(), c.reaches ? 1u : 0u);
    // A refusal must be logged exactly when the plugin was not reached, so no message disappears
    // silently.
    EXPECT_EQ(capture.containsSubstring("Refused a bridge message from a frame of origin '" +
                                        c.origin + "'"),
              !c.reaches);
  }
}

TEST_F(EngineTest, RefusedCommandsAreLoggedCutTo1024Characters) {
  startEngine();
  struct Case {
    Value body;
    std::string line;
  };
  const std::string longArgument(3000, 'x');
  // The opening [\"C1\",\" takes 7 characters, so the line keeps 1017 of the 3000 x's before the
  // cut at 1024 and then adds \"[...]\".
  const std::string longJson = "[\"C1\",\"" + longArgument + "\",\"go\",[]]";
  // The service name is logged in full while arguments are masked: \"hunter22\" is replaced but
  // the two-letter \"ok\" stays. A body that is not an array is masked as well, as nothing in it
  // can be told apart from an argument.
  const std::vector<Case> cases = {
      {Array{"C1", "Nope", "go", Array{}}, "FAILED pluginJSON = [\"C1\",\"Nope\",\"go\",[]]"},
      {Array{"C1", longArgument, "go", Array{}},
       "FAILED pluginJSON = " + longJson.substr(0, 1024) + "[...]"},
      // Arguments carry secrets: only very short strings are logged.
      {Array{"C1", "Nope", "go", Array{"hunter22", "ok"}},
       "FAILED pluginJSON = [\"C1\",\"Nope\",\"go\",[\"[redacted]\",\"ok\"]]"},
      {Value("not a command"), "FAILED pluginJSON = \"[redacted]\""},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    webView->postScriptMessage("ondrel", c.body);
    EXPECT_TRUE(capture.contains(c.line)) << c.line.substr(0, 80);
  }
}

TEST_F(EngineTest, MessagesAfterTheEngineIsGoneAreDropped) {
  startEngine();
  // Holding the controller keeps the registered handler reachable after the engine is gone.
  const auto controller = webView->configuration().userContentController;
  host->clearPlugins();
  host->setEngine(nullptr);
  // This comes after the host has let go of its plugins and its engine. The message handler holds
  // the engine weakly, so it does not keep it alive either.
  engine.reset();
  LogCapture capture;
  // Dispatch still answers true because a handler is registered for the channel. The unknown
  // service would normally produce a FAILED line, so the empty log shows that the command queue
  // was not reached.
  EXPECT_TRUE(controller->dispatch(ScriptMessage{"ondrel", Array{"C", "Nope", "go", Array{}}}));
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(EngineTest, NavigationIsDecidedByThePlugins) {
  startEngine();
  const auto first = std::make_shared<RecordingPlugin>();
  const auto second = std::make_shared<RecordingPlugin>();
  host->registerPlugin(first, "A");
  host->registerPlugin(second, "B");
  std::vector<std::string> opened;
  // Addresses that the engine hands to the outside are posted as open-URL notifications, so
  // observing these shows what left the application.
  auto subscription = sim().notificationCenter().addObserver(
      ODLPluginHandleOpenURLNotification,
      [&](const Notification& n) { opened.push_back(n.payload.asString()); });

  struct Case {
    std::optional<bool> first, second;
    std::string url;
    NavigationPolicy expected;
    bool opensOutside;
  };
  const std::string file = fileURL(app() / "www" / "index.html");
  // One false cancels, even after a true, and true counts only if no later plugin objects. With no
  // opinion at all the scheme decides: the file page is allowed, while the web address is
  // cancelled and handed outside.
  const std::vector<Case> cases = {
      {true, false, "https://a.example/", NavigationPolicy::Cancel, false},
      {true, true, "https://a.example/", NavigationPolicy::Allow, false},
      {std::nullopt, true, "https://a.example/", NavigationPolicy::Allow, false},
      {false, true, file, NavigationPolicy::Cancel, false},  // the walk stops at false
      {std::nullopt, std::nullopt, file, NavigationPolicy::Allow, false},
      {std::nullopt, std::nullopt, "https://b.example/x", NavigationPolicy::Cancel, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    first->answer = c.first;
    second->answer = c.second;
    opened.clear();
    EXPECT_EQ(webView->simulateNavigation(linkTo(c.url), false), c.expected);
    EXPECT_EQ(opened,
              c.opensOutside ? std::vector<std::string>{c.url} : std::vector<std::string>{});
  }
  ASSERT_FALSE(first->asked.empty());
  EXPECT_EQ(first->asked.back().second, NavigationTypeLinkActivated);
  // Six rows ask the first plugin six times and the second five times; the fourth row is the one
  // that ends at the first plugin.
  EXPECT_EQ(second->asked.size(), first->asked.size() - 1);  // not asked after a false
}

// Sub-frames never open anything outside: a link the user activates in a sub-frame reaches
// the plugins as a sub-document's load (its main document is the page), which the navigation
// filter never hands to another application.
TEST_F(EngineTest, PluginsSeeASubFramesLinkAsASubDocumentsLoad) {
  startEngine();
  const auto plugin = std::make_shared<RecordingPlugin>();
  host->registerPlugin(plugin, "A");
  for (const bool mainFrame : {true, false}) {
    auto action = linkTo("mailto:a@b.example");
    // The gesture flag is set in both rounds, so it cannot be what makes the difference; only the
    // target frame changes.
    action.isUserGesture = true;
    action.targetFrameIsMain = mainFrame;
    webView->simulateNavigation(action, false);
    ASSERT_FALSE(plugin->asked.empty());
    EXPECT_EQ(plugin->asked.back().second,
              mainFrame ? NavigationTypeLinkActivated : NavigationTypeOther);
  }
}

// blob: and data: URLs that the allow lists refuse may still become downloads (no
// allow-navigation entry needed), but no page loads from them; other refusals stay refusals.
TEST_F(EngineTest, RefusedBlobAndDataURLsMayOnlyBecomeDownloads) {
  startEngine();
  const auto filter = std::make_shared<RecordingPlugin>();
  // Refuses everything it is asked about, so an Allow below cannot have come from a plugin.
  filter->answer = false;
  host->registerPlugin(filter, "Filter");
  const std::string before = webView->url();
  for (const std::string url : {"blob:app://localhost/6d1f", "data:text/csv,a%2Cb"}) {
    SCOPED_TRACE(url);
    // The policy has to be Allow for the request to go far enough to turn into a download; the
    // unchanged page URL below shows that nothing was displayed.
    EXPECT_EQ(webView->simulateNavigation(linkTo(url)), NavigationPolicy::Allow);
    EXPECT_EQ(webView->url(), before);  // no page
    // Nothing is left on the download-only list once the navigation is over.
    EXPECT_TRUE(webView->downloadOnlyURLs().empty());
  }
  EXPECT_EQ(webView->simulateNavigation(linkTo("https://a.example/")), NavigationPolicy::Cancel);
}

// "LimitsNavigationsToAppBoundDomains" keeps web pages to the domains of WKAppBoundDomains;
// the application's own pages are never limited.
TEST_F(EngineTest, NavigationsAreLimitedToAppBoundDomains) {
  // The file is read twice, once for the text and once for the position of the first \"</dict>\".
  // Both reads happen before the file is written, so the position fits the text.
  writeAppFile("Info.plist", readFile(app() / "Info.plist")
                                 .replace(readFile(app() / "Info.plist").find("</dict>"), 7,
                                          "<key>WKAppBoundDomains</key><array>"
                                          "<string>Shop.Example</string></array></dict>"));
  reinstall();
  host = FakeHost::create();
  setSetting("scheme", "app");
  setSetting("LimitsNavigationsToAppBoundDomains", "true");
  startEngine();
  const auto allowing = std::make_shared<RecordingPlugin>();
  // The plugin allows everything, so each Cancel must come from the domain limit, which a plugin's
  // yes does not override.
  allowing->answer = true;
  host->registerPlugin(allowing, "Allowing");
  struct Case {
    std::string url;
    NavigationPolicy expected;
  };
  // The plist says \"Shop.Example\", so case is ignored. A subdomain such as www counts as the
  // same domain. evilshop.example ends in the same letters but has no dot before them and is
  // refused. The app: and mailto: addresses are no web pages and are not limited.
  const std::vector<Case> cases = {
      {"https://shop.example/cart", NavigationPolicy::Allow},
      {"http://www.shop.example/", NavigationPolicy::Allow},
      {"https://evilshop.example/", NavigationPolicy::Cancel},
      {"https://other.example/", NavigationPolicy::Cancel},
      {"app://localhost/index.html", NavigationPolicy::Allow},
      {"mailto:a@b.example", NavigationPolicy::Allow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    LogCapture capture;
    EXPECT_EQ(webView->simulateNavigation(linkTo(c.url), false), c.expected);
    EXPECT_EQ(capture.containsSubstring("' refused: its domain is not in WKAppBoundDomains"),
              c.expected == NavigationPolicy::Cancel);
  }
}

TEST_F(EngineTest, TheHostsOwnHTMLPageIsNotPutToThePlugins) {
  startEngine();
  const auto refusing = std::make_shared<RecordingPlugin>();
  refusing->answer = false;
  host->registerPlugin(refusing, "Refusing");
  NavigationAction blank;
  blank.request.url = "about:blank";
  blank.navigationType = NavigationTypeOther;
  blank.targetFrameIsMain = true;

  // Loading a string makes the web view navigate to about:blank, which a refusing plugin would
  // otherwise stop, leaving the host's message unseen.
  engine->loadHTMLString("<html><body> ERROR </body></html>", std::nullopt);
  EXPECT_EQ(webView->simulateNavigation(blank, false), NavigationPolicy::Allow);
  EXPECT_TRUE(refusing->asked.empty());
  // Only that one load: a later navigation of the page to about:blank is decided as usual.
  EXPECT_EQ(webView->simulateNavigation(blank, false), NavigationPolicy::Cancel);
  // The exemption was used up by the first navigation, so the plugin was asked about the second
  // one alone.
  EXPECT_EQ(refusing->asked.size(), 1u);
}

TEST_F(EngineTest, PageNotificationsCarryTheWebView) {
  startEngine();
  std::vector<std::pair<std::string, const void*>> seen;
  std::vector<Subscription> subscriptions;
  // One handler serves both names and appends to one list, so the comparison below checks the
  // order too: reset first, then loaded.
  for (const char* name : {ODLPluginResetNotification, ODLPageDidLoadNotification}) {
    subscriptions.push_back(sim().notificationCenter().addObserver(
        name, [&](const Notification& n) { seen.emplace_back(n.name, n.object); }));
  }
  webView->simulateNavigation(linkTo(fileURL(app() / "www" / "index.html")));
  // The notification stores an untyped pointer. A base class part may lie at another address than
  // the whole object, so the pointer is converted to View first, or the comparison could fail for
  // the same web view.
  const void* object = static_cast<const View*>(webView.get());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, const void*>>{
                      {ODLPluginResetNotification, object}, {ODLPageDidLoadNotification, object}}));
}

TEST_F(EngineTest, LoadFailuresShowTheErrorPageOnce) {
  writeAppFile("www/error.html", "<p>error</p>");
  const std::string errorPage = fileURL(app() / "www" / "error.html");
  host->setErrorURL(errorPage);
  startEngine();
  LogCapture capture;
  webView->simulateFailLoad(WebError{-1004, "NSURLErrorDomain", "Could not connect"});
  const std::string message = "Failed to load webpage with error: Could not connect";
  // The message travels in the query of the error page, so its spaces and other special characters
  // are encoded: \"Failed to\" becomes \"Failed%20to\".
  const std::string target =
      errorPage + "?error=" + percentEncode(message, URLCharacterSet::Fragment);
  // First the message is logged in plain form, then the address that is about to be loaded.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{message, target}));
  ASSERT_EQ(webView->loads().size(), 1u);
  EXPECT_EQ(webView->loads()[0].url, target);

  // The error page itself fails: it is not loaded again and again.
  webView->simulateFailLoad(WebError{-1100, "NSURLErrorDomain", "File missing"}, false);
  // A failure that follows the load of the error page is taken as that page's own. Loading it
  // again would start an endless loop if the file were missing.
  EXPECT_EQ(webView->loads().size(), 1u);
  // A later, unrelated failure shows it again.
  webView->simulateFailLoad(WebError{-1004, "NSURLErrorDomain", "Could not connect"});
  // The guard is released after that one failure, so the page is shown again.
  EXPECT_EQ(webView->loads().size(), 2u);
}

// A navigation replaced by another one, or stopped by a policy decision, is no failure.
TEST_F(EngineTest, CancelledNavigationsAreNotLoadFailures) {
  writeAppFile("www/error.html", "<p>error</p>");
  host->setErrorURL(fileURL(app() / "www" / "error.html"));
  startEngine();
  LogCapture capture;
  WebError cancelled{-999, "WebKitNetworkError", "Load request cancelled"};
  // The cancellation is marked on the error itself, and the engine must not log it or show the
  // error page.
  cancelled.isCancellation = true;
  webView->simulateFailLoad(cancelled);
  // The second argument selects the other kind of failure report; both have to ignore
  // cancellations.
  webView->simulateFailLoad(cancelled, false);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_TRUE(webView->loads().empty());
}

TEST_F(EngineTest, LoadFailureWithoutErrorPageOnlyLogs) {
  startEngine();
  LogCapture capture;
  webView->simulateFailLoad(WebError{-1, "d", "boom"}, false);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Failed to load webpage with error: boom"});
  // Without an error page address there is nothing to show, so the current content is left as it
  // is.
  EXPECT_TRUE(webView->loads().empty());
}

TEST_F(EngineTest, ContentProcessLossReloads) {
  startEngine();
  webView->simulateContentProcessTermination();
  // WebKit leaves an empty view when its content process ends, so the engine reloads at once
  // without waiting for the next foreground event.
  EXPECT_EQ(webView->reloadCount(), 1u);
}

TEST_F(EngineTest, ForegroundReloadsABlankOrUntitledPage) {
  startEngine();
  struct Case {
    std::string url;
    std::optional<std::string> title;
    bool reloads;
    std::vector<std::string> lines;
  };
  // A missing title and an empty one differ: the first is logged as \"(null)\" and causes a
  // reload, the second belongs to a page that simply has no title text and is left alone.
  // about:blank is reloaded even with a title.
  const std::vector<Case> cases = {
      {"about:blank",
       "Shown",
       true,
       {"ODLWebViewEngine shouldReloadWebView::",
        "ODLWebViewEngine shouldReloadWebView title: Shown",
        "ODLWebViewEngine shouldReloadWebView location: about:blank",
        "ODLWebViewEngine shouldReloadWebView reload: 1", "ODLWebViewEngine reloading!"}},
      {"app://localhost/",
       std::nullopt,
       true,
       {"ODLWebViewEngine shouldReloadWebView::",
        "ODLWebViewEngine shouldReloadWebView title: (null)",
        "ODLWebViewEngine shouldReloadWebView location: app://localhost/",
        "ODLWebViewEngine shouldReloadWebView reload: 1", "ODLWebViewEngine reloading!"}},
      {"app://localhost/",
       "",
       false,
       {"ODLWebViewEngine shouldReloadWebView::", "ODLWebViewEngine shouldReloadWebView title: ",
        "ODLWebViewEngine shouldReloadWebView location: app://localhost/",
        "ODLWebViewEngine shouldReloadWebView reload: 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    webView->setURL(c.url);
    webView->setTitle(c.title);
    // The counter keeps running over the rows, so each row compares the difference, not the total.
    const auto before = webView->reloadCount();
    LogCapture capture;
    sim().notificationCenter().post(UIApplicationWillEnterForegroundNotification);
    // The full list is compared, so the closing \"reloading!\" line must be absent when nothing is
    // reloaded.
    EXPECT_EQ(capture.lines(), c.lines);
    EXPECT_EQ(webView->reloadCount() - before, c.reloads ? 1u : 0u);
  }
}

TEST_F(EngineTest, BackForwardGesturesActionReadsANumber) {
  startEngine();
  // Invokes the action with one argument and returns the state the web view has afterwards.
  const auto run = [&](Value argument) {
    engine->invokeAction("allowsBackForwardNavigationGestures",
                         ODLInvokedUrlCommand(Array{std::move(argument)}, "E1", "Engine",
                                              "allowsBackForwardNavigationGestures"));
    return webView->allowsBackForwardNavigationGestures();
  };
  // Any number but zero switches the gestures on, including 2.5. The text \"true\" is no number
  // and switches them off, as does null. Each false follows a true, so it shows a real change and
  // not a leftover state.
  EXPECT_TRUE(run(1));
  EXPECT_FALSE(run(0));
  EXPECT_TRUE(run(2.5));
  EXPECT_FALSE(run("true"));
  EXPECT_TRUE(run(1));
  EXPECT_FALSE(run(Value()));
}

TEST_F(EngineTest, UpdateWithInfoAppliesPreferencesAndDelegates) {
  startEngine();
  // The preference name is written in lower case and its value as text, yet both are understood as
  // a font size of 20.
  engine->updateWithInfo(
      Dictionary{{"kODLWebViewEngineWebViewPreferences", Dictionary{{"minimumfontsize", "20"}}}});
  EXPECT_DOUBLE_EQ(webView->minimumFontSize(), 20);
  // A value of the wrong type is ignored as a whole; the size set before stays.
  engine->updateWithInfo(Dictionary{{"kODLWebViewEngineWebViewPreferences", "not a dictionary"}});
  EXPECT_DOUBLE_EQ(webView->minimumFontSize(), 20);

  const auto otherDelegate = std::make_shared<ODLWebViewUIDelegate>(std::nullopt);
  ODLWebViewEngineDelegates delegates;
  delegates.uiDelegate = otherDelegate;
  delegates.scriptMessageHandlers["extra"] =
      std::make_shared<ODLWebViewWeakScriptMessageHandler>(engine);
  // Only the filled slots are applied: the UI delegate is replaced and a message channel added,
  // while the empty navigation slot leaves the engine in place.
  engine->updateWithDelegates(delegates);
  EXPECT_EQ(webView->uiDelegate(), otherDelegate);
  EXPECT_EQ(webView->navigationDelegate(), engine);  // an empty slot changes nothing
  EXPECT_EQ(webView->configuration().userContentController->handlers().count("extra"), 1u);
}

TEST_F(EngineTest, NoWebViewOnThePlatform) {
  // Must come before initWithFrame, which is where the missing web view is noticed. Creating the
  // engine object itself still works.
  sim().setWebViewAvailable(false);
  // A local engine hides the fixture's member, so this test needs no startEngine call.
  auto engine = std::dynamic_pointer_cast<ODLWebViewEngine>(
      ODLClassRegistry::shared().create("ODLWebViewEngine"));
  ASSERT_TRUE(engine);
  EXPECT_FALSE(engine->initWithFrame(Rect{0, 0, 10, 10}));
}

TEST_F(EngineTest, EvaluationsReachTheWebView) {
  startEngine();
  webView->setEvaluationResponder([](const std::string&) { return Value(42); });
  Value result;
  engine->evaluateJavaScript("6*7", [&](const Value& r, const auto&) { result = r; });
  // The answer is delivered through the run loop, so the loop has to run before the result is
  // compared.
  loop().runUntilIdle();
  EXPECT_EQ(webView->evaluatedScripts().back(), "6*7");
  EXPECT_EQ(result, Value(42));
  webView->setURL("app://localhost/x");
  // The engine reads the address from the web view, so a change made there is seen at once.
  EXPECT_EQ(engine->URL(), "app://localhost/x");
}

}  // namespace
}  // namespace odl::test
