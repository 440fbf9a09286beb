// The host view controller: configuration, start URL, engine choice, plugin registry,
// launch view, document events, clean-up and tear-down.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ViewControllerTestSupport.h"
#include "base/Log.h"
#include "bridge/ODLCommandQueue.h"
#include "host/ODLViewController.h"

namespace odl::test {
namespace {

using std::chrono::milliseconds;

// Adds nothing to HostTest; it gives these tests a suite name of their own.
class ViewControllerTest : public HostTest {};

// ---- Configuration and start-up ----

TEST_F(ViewControllerTest, StartSequenceBuildsHiddenWebViewBehindTransparentLaunchView) {
  // After start-up both views exist but neither shows: the web view is hidden until a page has
  // loaded, and the launch view lies over it with alpha 0.
  startHost();
  const auto root = host->view();
  ASSERT_TRUE(root);
  // Subviews are listed from back to front, so the first is the one that the others cover.
  const auto children = root->subviews();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children.front(), host->webView());  // sent to the back
  EXPECT_EQ(children.back(), host->launchView());
  EXPECT_TRUE(host->webView()->isHidden());
  EXPECT_TRUE(web().resizesWithParent());
  EXPECT_EQ(host->launchView()->alpha(), 0);
  EXPECT_EQ(host->launchView()->frame(), root->bounds());

  // The count is asserted first, because the next line takes a reference to element 0.
  ASSERT_EQ(web().loads().size(), 1u);
  const auto& load = web().loads()[0];
  EXPECT_EQ(load.url, fileURL("www/index.html"));
  EXPECT_EQ(load.request.timeoutSeconds, 20);
  EXPECT_EQ(load.request.cachePolicy, CachePolicy::UseProtocolCachePolicy);
}

// Follows each kind of entry from the file to the host: the preference under its lower-cased name
// with its value unchanged, the service in the plugin map, and the service marked onload created
// once during start-up. The timer lines show one measurement for the whole plugin start-up and one
// for the single service.
TEST_F(ViewControllerTest, SettingsPluginMapAndStartupPluginsComeFromConfig) {
  writeConfigWith(R"(<preference name="FooBar" value="On" />
    <feature name="Device"><param name="ios-package" value="CountingPlugin" onload="true" /></feature>
    <content src="start.html" />)");
  writeAppFile("www/start.html", "<p>start</p>");
  LogCapture log;
  startHost();
  EXPECT_EQ(host->settings().find("foobar")->asString(), "On");
  EXPECT_EQ(host->pluginsMap().at("device"), "CountingPlugin");
  ASSERT_EQ(host->startupPluginNames(), std::vector<std::string>{"device"});
  EXPECT_EQ(CountingPlugin::created, 1);
  EXPECT_EQ(host->startPage(), "start.html");
  EXPECT_EQ(host->wwwFolderName(), "www");
  EXPECT_TRUE(log.containsSubstring("[ODLTimer][TotalPluginStartup] "));
  EXPECT_TRUE(log.containsSubstring("[ODLTimer][device] "));
}

TEST_F(ViewControllerTest, StartPageSetOnHostWinsOverConfig) {
  writeConfigWith(R"(<content src="start.html" />)");
  writeAppFile("www/mine.html", "<p>mine</p>");
  // The host is created by hand here because the start page has to be set before
  // loadViewIfNeeded(), which reads the configuration and issues the first load.
  host = ODLViewController::create();
  host->setStartPage("mine.html");
  host->loadViewIfNeeded();
  EXPECT_EQ(web().loads().at(0).url, fileURL("www/mine.html"));
}

// Three ways for the configuration to be unusable: the bundled file is gone, the host points to an
// absolute path that does not exist, and the XML is broken. Each must end in exactly one fatal
// error, with no engine and no plugin created.
TEST_F(ViewControllerTest, FatalConfigurationErrorsAbandonStartUp) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> message;
  };
  const std::vector<Case> cases = {
      {"missing resource", [this] { std::filesystem::remove(app() / "config.xml"); },
       [] { return std::string("ERROR: config.xml not found in the main bundle!"); }},
      {"missing absolute file", [this] { host->setConfigFile((app() / "nope.xml").string()); },
       [this] {
         return "ERROR: " + (app() / "nope.xml").string() +
                " does not exist. Please run ondrel-ios/bin/ondrel_plist_to_config_xml "
                "path/to/project.";
       }},
      {"syntax error", [this] { writeConfig("<widget>\n<preference name=\"a\"\n</widget>"); },
       [] {
         return std::string("config.xml parse error line 3 col 0: not well-formed (invalid token)");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back a valid configuration, since the first case deletes the file and the last
    // overwrites it. Its onload plugin lets the count below prove that start-up stopped before any
    // plugin was made.
    writeConfigWith(
        R"(<feature name="Device"><param name="ios-package" value="CountingPlugin" onload="true" /></feature>)");
    reinstall();
    CountingPlugin::created = 0;
    host = ODLViewController::create();
    // Runs after the host exists, because one case changes the host, and before the view loads,
    // because that is when the configuration is read.
    c.arrange();
    host->loadViewIfNeeded();
    ASSERT_EQ(sim().fatalErrors().size(), 1u);
    EXPECT_EQ(sim().fatalErrors()[0], c.message());
    EXPECT_FALSE(host->webViewEngine());
    EXPECT_EQ(CountingPlugin::created, 0);
    // Each case ends without a host, so nothing from it is still observing when the next one
    // starts.
    host->dispose();
    host.reset();
  }
}

// ---- Start URL ----

TEST_F(ViewControllerTest, StartUrlRules) {
  writeAppFile("www/index.html", "<p>index</p>");
  writeAppFile("Pages.bundle/home.html", "<p>home</p>");
  struct Case {
    std::string www, page;
    std::optional<std::string> expected;
  };
  // For a local folder, the query and fragment are set aside while the file is looked up and then
  // put back, so "index.html?x=1#top" needs just index.html to exist. A page that is a full URL
  // ignores the folder. A folder that is a URL is joined to the page with a slash and not checked
  // for existence. A local file that is not there gives no URL.
  const std::vector<Case> cases = {
      {"www", "index.html?x=1#top", fileURL("www/index.html") + "?x=1#top"},
      {"www", "index.html#top", fileURL("www/index.html") + "#top"},
      {"www", "https://example.org/app/index.html", "https://example.org/app/index.html"},
      {"www", "missing.html", std::nullopt},
      {"https://example.org/app", "index.html", "https://example.org/app/index.html"},
      {"Pages.bundle", "home.html", fileURL("Pages.bundle/home.html")},
      {"Pages.bundle", "missing.html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.www + " " + c.page);
    auto h = ODLViewController::create();
    h->setWwwFolderName(c.www);
    h->setStartPage(c.page);
    // The settings are enough for appUrl(); no view or web view has to be built.
    ASSERT_TRUE(h->loadSettings());
    EXPECT_EQ(h->appUrl(), c.expected);
  }
}

// With no usable start page and no ErrorUrl, the host loads a small HTML text that carries the
// same message as the log. It has no base URL.
TEST_F(ViewControllerTest, MissingStartPageWithoutErrorUrlShowsMinimalPage) {
  writeConfigWith(R"(<content src="missing.html" />)");
  LogCapture log;
  startHost();
  const std::string message = "ERROR: Start Page at 'www/missing.html' was not found.";
  EXPECT_TRUE(log.contains(message));
  ASSERT_EQ(web().loads().size(), 1u);
  EXPECT_EQ(web().loads()[0].kind, SimWebView::Load::Kind::HTML);
  EXPECT_EQ(web().loads()[0].html, "<html><body> " + message + " </body></html>");
  EXPECT_EQ(web().loads()[0].baseURL, std::nullopt);
}

TEST_F(ViewControllerTest, MissingStartPageLoadsErrorUrlWithMessageInQuery) {
  writeConfigWith(
      R"(<content src="missing.html" /><preference name="ErrorUrl" value="error.html" />)");
  writeAppFile("www/error.html", "<p>error</p>");
  LogCapture log;
  startHost();
  // The message travels as a query parameter in escaped form: spaces become %20, while the colon,
  // the slash and the quotes stay as they are.
  const std::string expected =
      fileURL("www/error.html") +
      "?error=ERROR:%20Start%20Page%20at%20'www/missing.html'%20was%20not%20found.";
  EXPECT_TRUE(log.contains(expected));
  ASSERT_EQ(web().loads().size(), 1u);
  EXPECT_EQ(web().loads()[0].kind, SimWebView::Load::Kind::Request);
  EXPECT_EQ(web().loads()[0].url, expected);
  EXPECT_EQ(host->errorURL(), fileURL("www/error.html"));
}

// The error page goes through an existence check too. If its file is absent, errorURL() is empty
// and the host falls back to the HTML message rather than loading a second dead address.
TEST_F(ViewControllerTest, ErrorUrlThatIsMissingFallsBackToMinimalPage) {
  writeConfigWith(
      R"(<content src="missing.html" /><preference name="ErrorUrl" value="gone.html" />)");
  startHost();
  EXPECT_EQ(host->errorURL(), std::nullopt);
  EXPECT_EQ(web().loads().at(0).kind, SimWebView::Load::Kind::HTML);
}

// ---- Engine choice ----

TEST_F(ViewControllerTest, EngineFallbackIsRegisteredUnderPreferredName) {
  struct Case {
    const char* preferred;
    const char* expectedClass;
  };
  // The first row is a preferred engine that can be used. In the others it cannot, and the default
  // engine takes its place.
  for (const Case& c : {Case{"TestEngine", "TestEngine"}, Case{"NoSuchEngine", "TestEngine"},
                        Case{"RefusingEngine", "TestEngine"}, Case{"NotAnEngine", "TestEngine"}}) {
    SCOPED_TRACE(c.preferred);
    writeConfigWith(
        std::string(R"(<preference name="OndrelDefaultWebViewEngine" value="TestEngine" />)") +
        "<preference name=\"OndrelWebViewEngine\" value=\"" + c.preferred + "\" />");
    startHost();
    ASSERT_TRUE(engine());
    const auto& registered = host->pluginObjects();
    // The registry key stays the preferred name even when the fallback runs. With "NoSuchEngine"
    // preferred, pluginObjects() holds a TestEngine under "NoSuchEngine", so code that looks up
    // the configured name still finds the engine in use.
    ASSERT_EQ(registered.count(c.preferred), 1u);
    EXPECT_EQ(registered.at(c.preferred)->className(), c.expectedClass);
    // pluginObjects() holds plugins, so the engine interface is reached by a cast. Equality then
    // shows that the registered plugin and the running engine are one object.
    EXPECT_EQ(std::dynamic_pointer_cast<ODLWebViewEngineProtocol>(registered.at(c.preferred)),
              host->webViewEngine());
    EXPECT_EQ(registered.at(c.preferred)->viewController(), host);
    host->dispose();
  }
  EXPECT_TRUE(sim().fatalErrors().empty());
}

// When the default engine fails as well, there is nothing left to fall back to. Both names, the
// registered class that is no engine and the unknown one, end in the same message.
TEST_F(ViewControllerTest, DefaultEngineThatDoesNotConformIsFatal) {
  for (const char* defaultEngine : {"NotAnEngine", "NoSuchEngine"}) {
    SCOPED_TRACE(defaultEngine);
    // Starts each pass on a fresh installation, as the check below expects exactly one fatal error
    // and not a running total.
    reinstall();
    writeConfigWith(std::string("<preference name=\"OndrelDefaultWebViewEngine\" value=\"") +
                    defaultEngine +
                    "\" /><preference name=\"OndrelWebViewEngine\" value=\"NoSuchEngine\" />");
    startHost();
    ASSERT_EQ(sim().fatalErrors().size(), 1u);
    EXPECT_EQ(sim().fatalErrors()[0],
              "we expected the default web view engine to conform to the ODLWebViewEngineProtocol");
    EXPECT_FALSE(host->webViewEngine());
    EXPECT_FALSE(host->webView());
  }
}

TEST_F(ViewControllerTest, PlatformWithoutWebViewIsFatal) {
  // Set before the host starts, since the engine is chosen while the view is loading.
  sim().setWebViewAvailable(false);
  startHost();
  EXPECT_EQ(sim().fatalErrors().size(), 1u);
  EXPECT_FALSE(host->webViewEngine());
}

// ---- Plugin registry ----

TEST_F(ViewControllerTest, ServiceNamesAreCaseInsensitiveAndGiveOneInstance) {
  writeConfigWith(
      R"(<feature name="Device"><param name="ios-package" value="CountingPlugin" /></feature>)");
  startHost();
  EXPECT_EQ(CountingPlugin::created, 0);  // not marked for start-up
  const auto first = host->getCommandInstance("Device");
  ASSERT_TRUE(first);
  // The name is folded before the lookup, so the second spelling returns the cached object and
  // created stays at 1.
  const auto second = host->getCommandInstance("device");
  EXPECT_EQ(first, second);
  EXPECT_EQ(CountingPlugin::created, 1);
  EXPECT_TRUE(std::static_pointer_cast<CountingPlugin>(first)->initialized);
  // An instance made on demand is wired like one made at start-up: it knows its host, the command
  // delegate and the engine.
  EXPECT_EQ(first->viewController(), host);
  EXPECT_EQ(first->commandDelegate(), host->commandDelegate());
  EXPECT_EQ(first->webViewEngine(), host->webViewEngine());
}

// The two failures are reported differently. A service that the configuration does not map gives
// null in silence, while a mapped service whose class is not registered also logs a line with the
// class and the service name as the caller wrote it.
TEST_F(ViewControllerTest, UnknownServicesAndMissingClasses) {
  writeConfigWith(
      R"(<feature name="Ghost"><param name="ios-package" value="GhostPlugin" /></feature>)");
  startHost();
  // Capturing begins after start-up, so the lines checked here come from the lookups alone.
  LogCapture log;
  EXPECT_EQ(host->getCommandInstance("Unmapped"), nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(host->getCommandInstance("GHOST"), nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "ODLPlugin class GhostPlugin (pluginName: GHOST) does not exist."});
}

TEST_F(ViewControllerTest, ClassQualifiedByExecutableNameIsFound) {
  // The class is registered as "Test.QualifiedPlugin" while the configuration says
  // "QualifiedPlugin", so the lookup has to try the name with the executable's name in front.
  ODLClassRegistry::shared().add("Test.QualifiedPlugin",
                                 [] { return std::make_shared<CountingPlugin>(); });
  writeConfigWith(
      R"(<feature name="Qualified"><param name="ios-package" value="QualifiedPlugin" /></feature>)");
  startHost();
  const auto plugin = host->getCommandInstance("qualified");
  // The registry is shared by the whole process. The entry is removed before the assertion,
  // because a failing ASSERT returns at once and would leave it behind for later tests.
  ODLClassRegistry::shared().remove("Test.QualifiedPlugin");
  ASSERT_TRUE(plugin);
  // The instance is stored under the class name from the configuration, not under the qualified
  // name that was found.
  EXPECT_EQ(host->pluginObjects().count("QualifiedPlugin"), 1u);
}

// Registering an existing object maps the lower-cased service name to its class, stores the object
// and initialises it. A later lookup therefore returns this same object instead of creating
// another.
TEST_F(ViewControllerTest, RegisterPluginWithPluginNameMapsTheService) {
  startHost();
  auto plugin = ODLClassRegistry::shared().create("CountingPlugin");
  host->registerPluginWithPluginName(plugin, "MyCounter");
  EXPECT_EQ(host->pluginsMap().at("mycounter"), "CountingPlugin");
  EXPECT_EQ(host->getCommandInstance("MYCOUNTER"), plugin);
  EXPECT_TRUE(std::static_pointer_cast<CountingPlugin>(plugin)->initialized);
}

// ---- Orientations ----

TEST_F(ViewControllerTest, OrientationsFromInfoPlist) {
  struct Case {
    std::string keyXml;
    unsigned mask;
  };
  // As in UIKit, the mask has the bit 1 shifted left by the orientation's number: portrait is 1,
  // giving 2, and landscape left is 4, giving 16. An absent key and an empty array both mean
  // portrait alone, and an unknown name such as "Sideways" is skipped.
  const std::vector<Case> cases = {
      {"", 2},
      {"<key>UISupportedInterfaceOrientations</key><array/>", 2},
      {"<key>UISupportedInterfaceOrientations</key><array>"
       "<string>UIInterfaceOrientationPortrait</string>"
       "<string>UIInterfaceOrientationLandscapeLeft</string>"
       "<string>UIInterfaceOrientationLandscapeRight</string>"
       "<string>UIInterfaceOrientationPortraitUpsideDown</string></array>",
       2 | 4 | 8 | 16},
      {"<key>UISupportedInterfaceOrientations</key><array>"
       "<string>UIInterfaceOrientationLandscapeLeft</string><string>Sideways</string></array>",
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyXml);
    // The plist is written before reinstall() and the host is created after it, so that this host
    // sees the keys of this case.
    writeAppFile("Info.plist",
                 "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                 "<key>CFBundleIdentifier</key><string>com.example.test</string>" +
                     c.keyXml + "</dict></plist>");
    reinstall();
    const auto h = ODLViewController::create();
    EXPECT_EQ(h->supportedInterfaceOrientations(), c.mask);
    EXPECT_TRUE(h->shouldAutorotate());
  }
  // Relies on the last row of the table still being installed, which allows landscape left and
  // nothing else. Rows added after it would change what these two checks expect.
  const auto h = ODLViewController::create();
  EXPECT_TRUE(h->supportsOrientation(InterfaceOrientationLandscapeLeft));
  EXPECT_FALSE(h->supportsOrientation(InterfaceOrientationPortrait));
}

// ---- Launch view ----

SimView& simView(const std::shared_ptr<View>& view) {
  // The cast is unchecked and holds because these tests run on the simulated platform. The
  // reference is good just as long as someone else owns the view.
  return static_cast<SimView&>(*view);
}

TEST_F(ViewControllerTest, FadeDurationIsAtLeast250Milliseconds) {
  struct Case {
    std::string preference;
    milliseconds expected;
  };
  // The preference is in milliseconds and 250 is the lower bound: 100 and -5 are raised to 250, no
  // entry gives 250, and 1000 is used as it stands.
  const std::vector<Case> cases = {
      {"", milliseconds(250)},
      {R"(<preference name="FadeSplashScreenDuration" value="100" />)", milliseconds(250)},
      {R"(<preference name="FadeSplashScreenDuration" value="1000" />)", milliseconds(1000)},
      {R"(<preference name="FadeSplashScreenDuration" value="-5" />)", milliseconds(250)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preference);
    writeConfigWith(c.preference);
    startHost();
    host->showLaunchScreen(true);
    auto record = simView(host->launchView()).lastAnimation();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->target, 1);
    EXPECT_EQ(record->duration, c.expected);
    // Hiding starts while the fade-in is still running; the newest animation counts, so the target
    // turns from 1 to 0 with the same duration.
    host->showLaunchScreen(false);
    record = simView(host->launchView()).lastAnimation();
    EXPECT_EQ(record->target, 0);
    EXPECT_EQ(record->duration, c.expected);
    // Hiding the launch view hands keyboard focus to the web view at once, without waiting for the
    // fade to finish.
    EXPECT_TRUE(host->webView()->isFirstResponder());
    // The simulated clock moves by exactly one fade, after which alpha has reached its target.
    loop().advanceBy(c.expected);
    EXPECT_EQ(host->launchView()->alpha(), 0);
    host->dispose();
  }
}

TEST_F(ViewControllerTest, PageLoadShowsWebViewAndHidesLaunchViewAfterDelay) {
  writeConfigWith(R"(<preference name="SplashScreenDelay" value="3000" />)");
  startHost();
  // The launch view starts at alpha 0, so it is made visible here; otherwise the final check would
  // pass even if no fade had run.
  host->launchView()->setAlpha(1);
  platform().notificationCenter().post(ODLPageDidLoadNotification);
  EXPECT_FALSE(host->webView()->isHidden());
  // Stops one millisecond short of the delay to show that the fade does not begin early. The next
  // millisecond reaches 3000 and starts it, and 250 more complete it.
  loop().advanceBy(milliseconds(2999));
  EXPECT_FALSE(simView(host->launchView()).lastAnimation());
  loop().advanceBy(milliseconds(1));
  ASSERT_TRUE(simView(host->launchView()).lastAnimation());
  EXPECT_EQ(simView(host->launchView()).lastAnimation()->target, 0);
  loop().advanceBy(milliseconds(250));
  EXPECT_EQ(host->launchView()->alpha(), 0);
}

// Without a configured delay the fade begins inside the notification, before the loop has moved.
// With AutoHideSplashScreen off, the page load still reveals the web view, but the launch view is
// left alone.
TEST_F(ViewControllerTest, PageLoadWithoutDelayHidesAtOnceAndAutoHideCanBeOff) {
  startHost();
  platform().notificationCenter().post(ODLPageDidLoadNotification);
  ASSERT_TRUE(simView(host->launchView()).lastAnimation());
  // The first host must stop observing, as the notification below is posted to everyone who
  // listens.
  host->dispose();

  writeConfigWith(R"(<preference name="AutoHideSplashScreen" value="false" />)");
  startHost();
  platform().notificationCenter().post(ODLPageDidLoadNotification);
  EXPECT_FALSE(host->webView()->isHidden());
  loop().advanceBy(milliseconds(5000));
  EXPECT_FALSE(simView(host->launchView()).lastAnimation());
}

TEST_F(ViewControllerTest, NamedColoursPaintWebViewAndLaunchView) {
  // Builds the JSON of an asset catalogue colour with the given red part, no green or blue and
  // full opacity.
  const auto colorset = [](const char* red) {
    return std::string(
               R"({"colors":[{"idiom":"universal","color":{"color-space":"srgb","components":{"red":")") +
           red + R"(","green":"0.000","blue":"0.000","alpha":"1.000"}}}]})";
  };
  // Three stages: with no named colours both views are white; BackgroundColor alone paints both;
  // SplashScreenBackgroundColor then changes just the launch view. The colours are read when a
  // host starts, so each stage starts a new one.
  startHost();
  EXPECT_EQ(host->webView()->backgroundColor(), (Color{1, 1, 1, 1}));
  EXPECT_EQ(host->launchView()->backgroundColor(), (Color{1, 1, 1, 1}));
  host->dispose();

  writeAppFile("Assets.xcassets/BackgroundColor.colorset/Contents.json", colorset("1.000"));
  startHost();
  EXPECT_EQ(host->webView()->backgroundColor(), (Color{1, 0, 0, 1}));
  EXPECT_EQ(host->launchView()->backgroundColor(), (Color{1, 0, 0, 1}));
  host->dispose();

  writeAppFile("Assets.xcassets/SplashScreenBackgroundColor.colorset/Contents.json",
               colorset("0.000"));
  startHost();
  EXPECT_EQ(host->webView()->backgroundColor(), (Color{1, 0, 0, 1}));
  EXPECT_EQ(host->launchView()->backgroundColor(), (Color{0, 0, 0, 1}));
}

// ---- Application state ----

bool evaluatedContaining(SimWebView& web, const std::string& part) {
  // Looks for a part of each script, since a statement may be evaluated inside a longer text. The
  // record covers all scripts so far, so a caller needs a statement that has not been run before.
  for (const auto& script : web.evaluatedScripts()) {
    if (script.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ViewControllerTest, DocumentEventsImmediateOrOnNextTurn) {
  struct Case {
    const char* notification;
    const char* statement;
    bool immediate;
  };
  // The events for leaving the foreground are evaluated before post() returns; those for coming
  // back wait for the next turn of the loop. Each row has its own statement, so one row cannot
  // satisfy the check of another.
  const std::vector<Case> cases = {
      {UIApplicationWillResignActiveNotification, "ondrel.fireDocumentEvent('resign');", true},
      {UIApplicationDidEnterBackgroundNotification,
       "ondrel.fireDocumentEvent('pause', null, true);", true},
      {UIApplicationDidBecomeActiveNotification, "ondrel.fireDocumentEvent('active');", false},
      {UIApplicationWillEnterForegroundNotification, "ondrel.fireDocumentEvent('resume');", false},
  };
  startHost();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notification);
    platform().notificationCenter().post(c.notification);
    // For a deferred event this expects the statement to be absent, which proves that it was not
    // evaluated inside the notification.
    EXPECT_EQ(evaluatedContaining(web(), c.statement), c.immediate);
    loop().runOneTurn();
    EXPECT_TRUE(evaluatedContaining(web(), c.statement));
  }
  EXPECT_EQ(web().loads().size(), 1u);  // the page was there: no reload
}

TEST_F(ViewControllerTest, LostPageIsReloadedOnStateChange) {
  startHost();
  const std::string start = fileURL("www/index.html");
  // While a page is showing, the check does nothing and reports false.
  EXPECT_FALSE(host->checkAndReinitViewUrl());
  // Both an empty address and about:blank count as a lost page.
  for (const char* lost : {"", "about:blank"}) {
    SCOPED_TRACE(lost);
    web().setURL(lost);
    const auto before = web().loads().size();
    // Any of the state changes could notice the loss; here resigning active triggers the reload
    // within post(), with the same URL and timeout as the first load.
    platform().notificationCenter().post(UIApplicationWillResignActiveNotification);
    ASSERT_EQ(web().loads().size(), before + 1);
    EXPECT_EQ(web().loads().back().url, start);
    EXPECT_EQ(web().loads().back().request.timeoutSeconds, 20);
  }
  EXPECT_TRUE(ODLViewController::isUrlEmpty(std::nullopt));
  EXPECT_FALSE(ODLViewController::isUrlEmpty("file:///x"));
}

// The page counts as lost here too, but there is no start URL to go back to, so nothing is
// reloaded and the answer is false.
TEST_F(ViewControllerTest, LostPageWithoutStartPageIsNotReloaded) {
  writeConfigWith(R"(<content src="missing.html" />)");
  startHost();
  web().setURL("");
  EXPECT_FALSE(host->checkAndReinitViewUrl());
}

// Replaces the purge with a counter, so a test can tell whether a memory warning got through.
class PurgeCountingHost : public ODLViewController {
 public:
  // The key argument is passed on to the base class, which lets the host be made through the same
  // factory as an ordinary one.
  explicit PurgeCountingHost(CreationKey key) : ODLViewController(key) {}
  int purges = 0;

 protected:
  void purgeMemory() override { ++purges; }
};

// One plugin with a pending operation is enough to hold back the purge. The first warning, with
// nothing pending, raises the count to 1, and the second leaves it there and logs the class of the
// plugin responsible.
TEST_F(ViewControllerTest, MemoryWarningIsHeldBackByPendingPlugin) {
  writeConfigWith(
      R"(<feature name="Device"><param name="ios-package" value="CountingPlugin" onload="true" /></feature>)");
  const auto counting = startHost<PurgeCountingHost>();
  platform().notificationCenter().post(UIApplicationDidReceiveMemoryWarningNotification);
  EXPECT_EQ(counting->purges, 1);

  host->getCommandInstance("device")->setHasPendingOperation(true);
  LogCapture log;
  platform().notificationCenter().post(UIApplicationDidReceiveMemoryWarningNotification);
  EXPECT_EQ(counting->purges, 1);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"Plugin 'CountingPlugin' has a pending operation, "
                                     "memory purge is delayed for didReceiveMemoryWarning."});
}

TEST_F(ViewControllerTest, TerminationEmptiesTemporaryFolder) {
  startHost();
  // The folder is filled with a plain file, a nested tree and a symbolic link to the application's
  // own folder. Clean-up has to remove the link itself without deleting what it points to, and
  // must leave the temporary folder in place.
  const auto tmp = platform().directories().temporary();
  std::ofstream(tmp / "a.txt") << "a";
  std::filesystem::create_directories(tmp / "nested" / "deeper");
  std::ofstream(tmp / "nested" / "deeper" / "b.txt") << "b";
  std::filesystem::create_symlink(app(), tmp / "link-to-app");
  LogCapture log;
  platform().notificationCenter().post(UIApplicationWillTerminateNotification);
  EXPECT_TRUE(std::filesystem::is_directory(tmp));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  EXPECT_TRUE(std::filesystem::exists(app() / "config.xml"));  // links are not followed
  // A clean-up without errors writes nothing to the log.
  EXPECT_TRUE(log.lines().empty());
}

// ---- View life cycle and tear-down ----

TEST_F(ViewControllerTest, ViewLifeCycleIsPostedAsNotifications) {
  startHost();
  std::vector<std::string> seen;
  Value transitionPayload;
  // Declared after the variables that the observers capture by reference, so the subscriptions are
  // destroyed before those variables.
  std::vector<Subscription> subscriptions;
  for (const char* name :
       {ODLViewWillAppearNotification, ODLViewDidAppearNotification,
        ODLViewWillDisappearNotification, ODLViewDidDisappearNotification,
        ODLViewWillLayoutSubviewsNotification, ODLViewDidLayoutSubviewsNotification,
        ODLViewWillTransitionToSizeNotification}) {
    subscriptions.push_back(
        platform().notificationCenter().addObserver(name, [&](const Notification& n) {
          seen.push_back(n.name);
          if (n.name == ODLViewWillTransitionToSizeNotification) transitionPayload = n.payload;
        }));
  }
  host->viewWillAppear(false);
  host->viewDidAppear(false);
  host->viewWillDisappear(false);
  host->viewDidDisappear(false);
  host->viewWillLayoutSubviews();
  host->viewDidLayoutSubviews();
  host->viewWillTransitionToSize({800, 600});
  // Seven calls give seven notifications. The order is not checked here.
  EXPECT_EQ(seen.size(), 7u);
  // The new size travels in the payload as floating-point width and height, so an observer does
  // not have to ask the view for it.
  EXPECT_EQ(transitionPayload, Value(Dictionary{{"width", 800.0}, {"height", 600.0}}));
}

// The window's events, as the platform reports them to the root view's observer, become the
// host view's life cycle: a resize transitions and lays out, hiding disappears, showing
// appears.
TEST_F(ViewControllerTest, WindowEventsPostTheViewLifeCycle) {
  startHost();
  std::vector<std::string> seen;
  Value transitionPayload;
  std::vector<Subscription> subscriptions;
  for (const char* name :
       {ODLViewWillAppearNotification, ODLViewDidAppearNotification,
        ODLViewWillDisappearNotification, ODLViewDidDisappearNotification,
        ODLViewWillLayoutSubviewsNotification, ODLViewDidLayoutSubviewsNotification,
        ODLViewWillTransitionToSizeNotification}) {
    subscriptions.push_back(
        platform().notificationCenter().addObserver(name, [&](const Notification& n) {
          seen.push_back(n.name);
          if (n.name == ODLViewWillTransitionToSizeNotification) transitionPayload = n.payload;
        }));
  }
  platform().setRootViewObserver(host);
  const auto observer = platform().rootViewObserver();
  // The host has more than one base, so its address as an observer may differ from its address as
  // a host. Casting to the observer type first compares like with like.
  ASSERT_EQ(observer.get(), static_cast<RootViewObserver*>(host.get()));
  // The three events give seven notifications: the resize gives the transition followed by the
  // layout pair, hiding gives the disappear pair, and showing gives the appear pair. The full list
  // is compared, so the order counts.
  observer->rootViewDidResize({640, 480});
  observer->rootViewVisibilityChanged(false);
  observer->rootViewVisibilityChanged(true);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      ODLViewWillTransitionToSizeNotification,
                      ODLViewWillLayoutSubviewsNotification, ODLViewDidLayoutSubviewsNotification,
                      ODLViewWillDisappearNotification, ODLViewDidDisappearNotification,
                      ODLViewWillAppearNotification, ODLViewDidAppearNotification}));
  EXPECT_EQ(transitionPayload, Value(Dictionary{{"width", 640.0}, {"height", 480.0}}));
}

TEST_F(ViewControllerTest, TearDownDisposesPluginsAndReleasesTheEngine) {
  writeConfigWith(
      R"(<feature name="Device"><param name="ios-package" value="CountingPlugin" onload="true" /></feature>)");
  startHost();
  // Strong references to the plugin, the web view and the root keep them alive past the host, so
  // their state can be examined afterwards. The engine and the host are held weakly, because the
  // test must see them die.
  const auto plugin = host->getCommandInstance("device");
  const std::weak_ptr<ODLWebViewEngineProtocol> weakEngine = host->webViewEngine();
  // shared_from_this() yields a pointer to a base type, so it is cast back to reach the recorded
  // loads.
  const auto webView = std::static_pointer_cast<SimWebView>(web().shared_from_this());
  const auto root = host->view();
  const std::weak_ptr<ODLViewController> weakHost = host;

  host.reset();  // the last owner: the destructor tears down
  EXPECT_TRUE(weakHost.expired());
  // A plugin may outlive its host if someone still holds it. Disposing it clears its links, so it
  // cannot reach a host that is gone.
  EXPECT_EQ(plugin->viewController(), nullptr);
  EXPECT_EQ(plugin->commandDelegate(), nullptr);
  EXPECT_TRUE(weakEngine.expired());
  ASSERT_FALSE(webView->loads().empty());
  // The page is replaced during tear-down by loading the words "about:blank" as HTML text, not by
  // a request to that address.
  EXPECT_EQ(webView->loads().back().kind, SimWebView::Load::Kind::HTML);
  EXPECT_EQ(webView->loads().back().html, "about:blank");
  EXPECT_EQ(webView->superview(), nullptr);
  EXPECT_EQ(root->subviews().size(), 1u);  // only the launch view is left
  // No longer observing: a state change reaches nothing.
  platform().notificationCenter().post(UIApplicationWillResignActiveNotification);
  // Runs work that was already queued as well, which must not touch the destroyed host.
  loop().runUntilIdle();
}

}  // namespace
}  // namespace odl::test
