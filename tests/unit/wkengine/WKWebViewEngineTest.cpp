// The alternative engine: origin and scheme, the injected scripts, the two message
// channels, the served-folder actions (and the inputs they refuse), loading the start page
// from the origin's root, navigation and the URLs handed to other applications, load
// failures with their alert, and recovery.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPreferences.h"
#include "platform/URL.h"
#include "platform/sim/SimDialogs.h"
#include "support/FakeHost.h"
#include "support/RecordingPlugin.h"
#include "support/TestSupport.h"
#include "webview/ODLJavaScriptDialogDelegate.h"
#include "wkengine/ODLWKStartPath.h"
#include "wkengine/ODLWKWebViewEngine.h"
#include "wkengine/QNBAssetHandler.h"

namespace odl::test {
namespace {

// Fixture that runs the engine against the simulator. A test puts its settings and app files in
// place first, then calls startEngine, which creates the engine, hands it to the fake host and
// registers it as a plugin. After that the test drives the simulated web view (messages,
// navigation, failures) and checks what came out: loads, evaluated scripts, log lines, alerts and
// stored values.
class WKEngineTest : public SimTest {
 protected:
  WKEngineTest() { dialogs = SimDialogs::install(sim()); }

  // The argument order changes here: this helper takes the key first, while setOndrelSetting takes
  // the value before the key.
  void setSetting(const std::string& key, Value value) {
    setOndrelSetting(host->settings(), std::move(value), key);
  }

  // Returns void because the ASSERT macros leave the function with a plain return. It may be
  // called again in one test: each call replaces engine and webView, which is how the origin test
  // checks one configuration after another.
  void startEngine() {
    // The registry creates by class name, so the cast yields null both for an unknown name and for
    // an object of another type; the assertion below catches either.
    engine = std::dynamic_pointer_cast<ODLWKWebViewEngine>(
        ODLClassRegistry::shared().create("ODLWKWebViewEngine"));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->initWithFrame(Rect{0, 0, 390, 844}));
    host->setEngine(engine);
    // The service name given here must stay the one that call() puts in its messages, or the
    // actions would not reach the engine.
    host->registerPlugin(engine, "ODLWKWebViewEngine", "QuenbyEngine");
    webView = std::dynamic_pointer_cast<SimWebView>(engine->webViewObject());
    ASSERT_TRUE(webView);
  }

  // Runs an engine action through the bridge, as the page would.
  void call(const std::string& action, Array arguments = {}) {
    // The message holds the callback id, the service, the action and its arguments, in that order.
    // Tests look for "Engine1" in the evaluated scripts to find the answer to their call.
    ASSERT_TRUE(webView->postScriptMessage(
        "ondrel", Array{"Engine1", "QuenbyEngine", action, std::move(arguments)}));
    // Work that the action queued on the loop is finished before the test looks at the results.
    loop().runUntilIdle();
  }

  // Creates a folder among the snapshots whose index page contains its own name, so the served
  // text tells which folder it came from: snapshot("v2") serves "<p>v2</p>".
  std::filesystem::path snapshot(const std::string& name) {
    const auto folder = snapshotsFolder(sim().directories().library()) / name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.html") << "<p>" << name << "</p>";
    return folder;
  }

  std::string www() const { return (app() / "www").string(); }

  std::shared_ptr<FakeHost> host = FakeHost::create();
  std::shared_ptr<SimDialogs> dialogs;
  std::shared_ptr<ODLWKWebViewEngine> engine;
  std::shared_ptr<SimWebView> webView;
};

TEST_F(WKEngineTest, OriginFromSchemeAndHostname) {
  struct Case {
    // No value means that the setting is absent, while "" means that it is present but empty. Both
    // must lead to the default scheme.
    std::optional<const char*> scheme, hostname;
    const char* origin;
  };
  for (const Case& c :
       {Case{{}, {}, "quenby://localhost"}, Case{"https", {}, "quenby://localhost"},
        Case{"http", {}, "quenby://localhost"}, Case{"file", {}, "quenby://localhost"},
        Case{"", {}, "quenby://localhost"}, Case{"https", "app.local", "quenby://app.local"},
        Case{"myapp", "example", "myapp://example"}}) {
    SCOPED_TRACE(c.origin);
    // Settings from the previous case would otherwise carry over into this one, since the host is
    // shared by the whole loop.
    host->settings() = Dictionary();
    if (c.scheme) setSetting("iosScheme", *c.scheme);
    if (c.hostname) setSetting("Hostname", *c.hostname);
    startEngine();
    EXPECT_EQ(engine->localServer(), c.origin);
    // The scheme must agree in three places: the handler registered with the web view, the
    // engine's own handler and the host.
    const std::string scheme = URL::parse(c.origin)->scheme();
    EXPECT_EQ(webView->configuration().schemeHandlers.count(scheme), 1u);
    EXPECT_EQ(engine->handler()->scheme(), scheme);
    EXPECT_EQ(host->appScheme(), scheme);
  }
}

TEST_F(WKEngineTest, StartsWithItsLogLinesAndSettings) {
  // Settings are given as text, as the other ones here are; the engine has to turn "12" into the
  // number 12.
  setSetting("MinimumFontSize", "12");
  setSetting("DisallowOverscroll", "true");
  setSetting("AppendUserAgent", "Shop/2");
  setSetting("WKSuspendInBackground", "false");
  LogCapture capture;
  startEngine();
  // The engine's own lines, without the preference lookups' notes on defaults.
  std::vector<std::string> lines = capture.lines();
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("The preference"); });
  // The comparison is exact and ordered, so a new log line at startup has to be added here. The
  // plugin is reported as not found because this test writes no www/wk-plugin.js.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ODLWKWebViewEngine: trying to inject XHR polyfill",
                       "ODLWKWebViewEngine: WK plugin was not found", "iOS 12.2+ detected",
                       "ODLWKWebViewEngine will reload WKWebView if required on resume",
                       "Using Quenby WKWebView"}));
  const auto& configuration = webView->configuration();
  EXPECT_EQ(configuration.mediaTypesRequiringUserActionForPlayback, MediaTypes::None);
  EXPECT_TRUE(configuration.allowsInlineMediaPlayback);
  EXPECT_EQ(configuration.applicationNameForUserAgent, "Shop/2");
  EXPECT_EQ(webView->minimumFontSize(), 12);
  EXPECT_FALSE(webView->scrollView().bounces());
  EXPECT_FALSE(webView->scrollView().isScrollEnabled());
  EXPECT_FALSE(webView->allowsLinkPreview());
  EXPECT_TRUE(webView->inspectable());
  EXPECT_EQ(engine->uiDelegate()->title(), "Test");
  EXPECT_EQ(engine->basePath(), www());
}

TEST_F(WKEngineTest, UserScriptsAtDocumentStartInTheMainFrame) {
  // Both scripts must exist before startEngine, because the user scripts are read from the
  // configuration it leaves behind.
  writeAppFile("www/wk-plugin.js", "wkPlugin();");
  writeAppFile("www/ondrel.js", "var a;\nvar pathPrefix = findOndrelPath();\nbridge();");
  setSetting("AutoInjectOndrel", "true");
  setSetting("Hostname", "app.local");
  LogCapture capture;
  startEngine();
  const auto& scripts = webView->configuration().userContentController->userScripts();
  ASSERT_EQ(scripts.size(), 2u);
  // The server address is appended to the plugin's text within the same script, so two files give
  // two user scripts and not three.
  EXPECT_EQ(scripts[0].source, "wkPlugin();window.WEBVIEW_SERVER_URL = 'quenby://app.local';");
  const std::string prefix =
      "quenby://app.local/_app_file_" + percentEncode(www(), URLCharacterSet::Path) + "/";
  // Just the right-hand side of the pathPrefix assignment changes, from the findOndrelPath() call
  // to a quoted literal; the lines before and after it stay as they were.
  EXPECT_EQ(scripts[1].source, "var a;\nvar pathPrefix = '" + prefix + "';\nbridge();");
  // The bridge finds the plugins' scripts under that prefix.
  writeAppFile("www/plugins/p/x.js", "plugin();");
  // Requesting a file through the scheme handler shows that the prefix really resolves to the www
  // folder. The file was written after the engine started, so it has to be read at request time.
  const auto task = webView->startSchemeTask(prefix + "plugins/p/x.js");
  ASSERT_TRUE(task && task->response());
  EXPECT_EQ(task->response()->statusCode, 200);
  EXPECT_EQ(std::string(task->data().begin(), task->data().end()), "plugin();");
  for (const auto& script : scripts) {
    EXPECT_TRUE(script.atDocumentStart);
    EXPECT_TRUE(script.forMainFrameOnly);
  }
  // Two of these lines are expected here, against one in the startup test, where the plugin file
  // is missing.
  EXPECT_EQ(capture.count("ODLWKWebViewEngine: trying to inject XHR polyfill"), 2u);
  EXPECT_TRUE(capture.contains("ODLWKWebViewEngine: auto injecting ondrel"));
  EXPECT_EQ(webView->configuration().userContentController->handlers().count("ondrel"), 1u);
  EXPECT_EQ(webView->configuration().userContentController->handlers().count("stopScroll"), 1u);
}

TEST_F(WKEngineTest, UnreadableScriptsAreLoggedAndLeftOut) {
  // The byte 0xff cannot occur anywhere in UTF-8, so this file is invalid from its first byte. The
  // length 11 counts the two bytes and the nine characters after them.
  writeAppFile("www/wk-plugin.js", std::string("\xff\xfe not text", 11));
  // 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte, so this file is broken
  // inside a sequence instead.
  writeAppFile("www/ondrel.js", std::string("\xc3\x28", 2));
  setSetting("AutoInjectOndrel", "true");
  LogCapture capture;
  startEngine();
  // Nothing is injected in part: when the plugin's text is unreadable, the server address that
  // would follow it is left out too.
  EXPECT_TRUE(webView->configuration().userContentController->userScripts().empty());
  EXPECT_TRUE(capture.contains(
      "ODLWKWebViewEngine: WK plugin can not be loaded: the file is not UTF-8 text"));
  EXPECT_TRUE(capture.contains(
      "ODLWKWebViewEngine: ondrel.js can not be loaded: the file is not UTF-8 text"));
  EXPECT_FALSE(capture.contains("ODLWKWebViewEngine: auto injecting ondrel"));
}

TEST_F(WKEngineTest, BridgeAndStopScrollChannels) {
  startEngine();
  const auto plugin = std::make_shared<RecordingPlugin>();
  host->registerPlugin(plugin, "RecordingPlugin", "Echo");
  LogCapture capture;
  // The message addresses the plugin by its service name "Echo", not by its class name, and the
  // plugin receives just the inner argument array.
  EXPECT_TRUE(webView->postScriptMessage("ondrel", Array{"E1", "Echo", "echo", Array{7}}));
  ASSERT_EQ(plugin->commands.size(), 1u);
  EXPECT_EQ(plugin->commands[0], Array{7});
  // A message for an unknown service is logged with its whole JSON text, which lets the failing
  // call be recognised.
  webView->postScriptMessage("ondrel", Array{"E2", "Nope", "go", Array{}});
  EXPECT_TRUE(capture.contains("FAILED pluginJSON = [\"E2\",\"Nope\",\"go\",[]]"));

  // This channel needs no body; the engine answers by running a script in the page.
  EXPECT_TRUE(webView->postScriptMessage("stopScroll", Value()));
  EXPECT_TRUE(capture.contains("ODLWKWebViewEngine: handleStopScroll"));
  EXPECT_EQ(webView->evaluatedScripts().back(), "window.QuenbyStopScroll.fire()");
  // The count is still 1, so neither the unknown service nor the stopScroll message reached the
  // plugin.
  EXPECT_EQ(plugin->commands.size(), 1u);
}

TEST_F(WKEngineTest, ServedFolderSwitchesAndPersists) {
  const auto v2 = snapshot("v2");
  startEngine();
  call("getServerBasePath");
  ASSERT_FALSE(webView->evaluatedScripts().empty());
  // The callback script carries the callback id, then 1, then the quoted path. Refused calls are
  // expected to carry 9 in the place of that 1.
  EXPECT_NE(webView->evaluatedScripts().back().find("'Engine1',1,\"" + www() + "\""),
            std::string::npos)
      << webView->evaluatedScripts().back();

  // Counted after the first call, so the difference of one below belongs to the folder switch
  // alone.
  const auto loads = webView->loads().size();
  call("setServerBasePath", Array{v2.string()});
  EXPECT_EQ(engine->basePath(), v2.string());
  // The engine and its handler each report a base path, and the two must change together, or the
  // page would be served from a folder other than the one the engine names.
  EXPECT_EQ(engine->handler()->basePath(), v2.string());
  ASSERT_EQ(webView->loads().size(), loads + 1);
  // The address is the same before and after a switch, so only the page's content, requested next,
  // proves which folder is served.
  EXPECT_EQ(webView->loads().back().url, "quenby://localhost");
  const auto page = webView->startSchemeTask("quenby://localhost");
  EXPECT_EQ(std::string(page->data().begin(), page->data().end()), "<p>v2</p>");

  call("persistServerBasePath");
  // What is stored is the folder's name below the snapshots folder, not its full path.
  EXPECT_EQ(sim().userDefaults().objectForKey(kServerBasePathKey), Value("v2"));
}

TEST_F(WKEngineTest, RefusedFoldersKeepTheServedOne) {
  const auto v2 = snapshot("v2");
  std::ofstream(sim().directories().documents() / "file.txt") << "x";
  // An existing folder beyond the application's directories, so that its refusal rests on where it
  // lies and not on its absence.
  const TempDir outside;
  startEngine();
  struct Case {
    Value argument;
    std::string reason;
  };
  // The path with five ".." steps begins with an application folder as text but climbs out of it,
  // so comparing the beginning of the string would not be enough. A relative path is reported as
  // outside the application rather than as missing.
  const std::vector<Case> cases = {
      {Value((sim().directories().documents() / "missing").string()), "no such folder"},
      {Value((sim().directories().documents() / "file.txt").string()), "not a folder"},
      {Value(outside.path().string()), "not a folder of the application"},
      {Value("/"), "not a folder of the application"},
      {Value((v2 / ".." / ".." / ".." / ".." / "..").string()), "not a folder of the application"},
      {Value("relative/v2"), "not a folder of the application"},
      {Value(12), "not a folder of the application"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto loads = webView->loads().size();
    LogCapture capture;
    call("setServerBasePath", Array{c.argument});
    // A refusal must leave everything as it was: the engine's path, the handler's path and the
    // number of loads. The page still gets an answer, checked at the end of the loop.
    EXPECT_EQ(engine->basePath(), www());
    EXPECT_EQ(engine->handler()->basePath(), www());
    EXPECT_EQ(webView->loads().size(), loads);
    // An argument that is not a string, such as 12, appears in the log as an empty pair of quotes.
    const std::string shown = c.argument.isString() ? c.argument.asString() : "";
    EXPECT_TRUE(capture.contains("ODLWKWebViewEngine: setServerBasePath refused '" + shown +
                                 "': " + c.reason + "; still serving " + www()));
    EXPECT_NE(webView->evaluatedScripts().back().find("'Engine1',9,"), std::string::npos);
  }
}

TEST_F(WKEngineTest, PersistingAFolderOutsideTheSnapshotsStoresNothing) {
  const auto elsewhere = sim().directories().documents() / "v2";
  std::filesystem::create_directories(elsewhere);
  snapshot("v2");  // a different folder with the same name must not be picked next time
  // An earlier value is stored first to show that persisting replaces it instead of leaving it
  // behind.
  sim().userDefaults().setObject(kServerBasePathKey, Value("old"));
  startEngine();
  // This folder lies in the documents directory, so it may be served; persisting is stricter and
  // takes only folders from the snapshots.
  call("setServerBasePath", Array{elsewhere.string()});
  LogCapture capture;
  call("persistServerBasePath");
  EXPECT_EQ(sim().userDefaults().objectForKey(kServerBasePathKey), Value(""));
  EXPECT_TRUE(capture.containsSubstring("is not a deployed snapshot"));
}

TEST_F(WKEngineTest, StartPageLoadsFromTheOriginsRoot) {
  writeAppFile("www/page.html", "<p>page</p>");
  host->setStartPage("index.html");
  startEngine();
  // Builds the file URL of a page in www, the form in which the engine is asked for it before
  // mapping it to the origin.
  const auto fileURL = [&](const std::string& name) {
    return URL::fileURLWithPath((app() / "www" / name).string()).absoluteString();
  };
  struct Case {
    std::string request, loaded;
  };
  for (const Case& c : {Case{fileURL("index.html"), "quenby://localhost"},
                        Case{fileURL("index.html") + "?x=1#top", "quenby://localhost?x=1#top"},
                        Case{fileURL("page.html"), "quenby://localhost/page.html"},
                        Case{"https://example.com/a", "https://example.com/a"}}) {
    SCOPED_TRACE(c.request);
    URLRequest request;
    request.url = c.request;
    engine->loadRequest(request);
    EXPECT_EQ(webView->loads().back().url, c.loaded);
  }
  EXPECT_TRUE(engine->canLoadRequest(URLRequest{}));
}

TEST_F(WKEngineTest, NavigationAndOtherApplications) {
  startEngine();
  const auto plugin = std::make_shared<RecordingPlugin>();
  host->registerPlugin(plugin, "Filter");
  std::vector<std::string> notified;
  auto subscription = sim().notificationCenter().addObserver(
      ODLPluginHandleOpenURLNotification,
      [&](const Notification& n) { notified.push_back(n.payload.asString()); });
  struct Case {
    // The answer of the filter plugin; no value stands for a plugin that does not decide.
    std::optional<bool> answer;
    std::string url;
    bool mainFrame;
    NavigationPolicy expected;
    // An address handed to the system is still cancelled in the web view, so expected and
    // handedToSystem are separate columns.
    bool handedToSystem, notifies;
    bool userGesture = true;
  };
  const auto allow = NavigationPolicy::Allow, cancel = NavigationPolicy::Cancel;
  // Without an answer, a file URL is allowed while a web address is cancelled and announced by the
  // notification. An answer of false cancels even the app's own page. Addresses such as mailto:
  // leave the app only when the plugin agrees, the target is the main frame and the user made the
  // gesture; the last rows take away one or two of these conditions.
  const std::vector<Case> cases = {
      {true, "quenby://localhost/next", true, allow, false, false},
      {false, "quenby://localhost/next", true, cancel, false, false},
      {{}, "file:///tmp/page.html", true, allow, false, false},
      {{}, "https://example.com/", true, cancel, false, true},
      {true, "mailto:someone@example.com", true, cancel, true, false},
      {true, "tel:+15550100", true, cancel, true, false},
      {true, "sms:+15550100", true, cancel, true, false},
      {true, "facetime:someone", true, cancel, true, false},
      {true, "maps:?q=here", true, cancel, true, false},
      {false, "mailto:someone@example.com", true, cancel, false, false},
      {true, "mailto:framed@example.com", false, cancel, false, false},
      // Script on its own (a page timer, an iframe made by script) opens nothing outside.
      {true, "mailto:timer@example.com", true, cancel, false, false, false},
      {true, "tel:+15550199", false, cancel, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    plugin->answer = c.answer;
    notified.clear();
    // The list of opened URLs grows across the cases, so each case compares against its own
    // starting count.
    const auto opened = sim().simApplication().openedURLs().size();
    NavigationAction action;
    action.request.url = c.url;
    action.navigationType = NavigationTypeLinkActivated;
    action.targetFrameIsMain = c.mainFrame;
    action.isUserGesture = c.userGesture;
    EXPECT_EQ(webView->simulateNavigation(action, false), c.expected);
    EXPECT_EQ(sim().simApplication().openedURLs().size(), opened + (c.handedToSystem ? 1 : 0));
    if (c.handedToSystem) {
      EXPECT_EQ(sim().simApplication().openedURLs().back(), c.url);
    }
    EXPECT_EQ(notified.size(), c.notifies ? 1u : 0u);
  }
}

TEST_F(WKEngineTest, LoadFailuresShowTheErrorPageAndAlwaysAnAlert) {
  writeAppFile("www/error.html", "<p>error</p>");
  host->setErrorURL(URL::fileURLWithPath((app() / "www" / "error.html").string()).absoluteString());
  startEngine();
  LogCapture capture;
  webView->simulateFailLoad(WebError{-1004, "NSURLErrorDomain", "Could not connect"});
  const std::string message = "Failed to load webpage with error: Could not connect";
  EXPECT_TRUE(capture.contains(message));
  // The message travels in the query, so its spaces are percent-encoded, while the alert below
  // shows the plain text.
  EXPECT_EQ(webView->loads().back().url,
            "quenby://localhost/error.html?error=Failed%20to%20load%20webpage%20with%20error:"
            "%20Could%20not%20connect");
  ASSERT_EQ(dialogs->presented().size(), 1u);
  const AlertRequest& alert = dialogs->presented()[0];
  EXPECT_EQ(alert.title, "Test");
  EXPECT_EQ(alert.message, message);
  ASSERT_EQ(alert.buttons.size(), 1u);
  EXPECT_EQ(alert.buttons[0].identifier, "OK");
  EXPECT_TRUE(dialogs->pressButton("OK"));

  // A load that a newer one replaced did not fail: no error page, no alert.
  const auto before = webView->loads().size();
  // Both errors carry an extra true that the genuine failures in this test leave out.
  webView->simulateFailLoad(WebError{-999, "NSURLErrorDomain", "cancelled", true});
  webView->simulateFailLoad(WebError{102, "WebKitErrorDomain", "Frame load interrupted", true},
                            false);
  EXPECT_EQ(webView->loads().size(), before);
  // Dismissed alerts stay in this list, so 1 means that no new alert appeared, and the 2 expected
  // further down means exactly one more.
  EXPECT_EQ(dialogs->presented().size(), 1u);

  // The error page failing too is not loaded again, but still alerts.
  const auto loads = webView->loads().size();
  webView->simulateFailLoad(WebError{-1100, "NSURLErrorDomain", "Missing"}, false);
  EXPECT_EQ(webView->loads().size(), loads);
  EXPECT_EQ(dialogs->presented().size(), 2u);
}

TEST_F(WKEngineTest, RecoveryReloads) {
  startEngine();
  // A terminated content process leads to a reload directly, without waiting for the app to return
  // to the foreground.
  webView->simulateContentProcessTermination();
  EXPECT_EQ(webView->reloadCount(), 1u);

  struct Case {
    std::string url;
    // A missing title and an empty one differ: no title causes a reload, while an empty string
    // counts as a title and does not.
    std::optional<std::string> title;
    bool reloads;
  };
  // The second case has a title but reloads all the same, because its location is about:blank.
  for (const Case& c :
       {Case{"quenby://localhost", std::nullopt, true}, Case{"about:blank", std::string("x"), true},
        Case{"quenby://localhost", std::string(), false}}) {
    SCOPED_TRACE(c.url);
    webView->setURL(c.url);
    webView->setTitle(c.title);
    // The count already includes the reload after the termination and those of earlier cases, so
    // only the difference matters.
    const auto before = webView->reloadCount();
    LogCapture capture;
    sim().notificationCenter().post(UIApplicationWillEnterForegroundNotification);
    // The lines are compared exactly and in order. A missing title is written as "(null)", and the
    // closing "reloading!" line is expected only when a reload follows.
    std::vector<std::string> expected = {
        "ODLWKWebViewEngine shouldReloadWebView::",
        "ODLWKWebViewEngine shouldReloadWebView title: " + c.title.value_or("(null)"),
        "ODLWKWebViewEngine shouldReloadWebView location: " + c.url,
        std::string("ODLWKWebViewEngine shouldReloadWebView reload: ") + (c.reloads ? "1" : "0")};
    if (c.reloads) expected.push_back("ODLWKWebViewEngine reloading!");
    EXPECT_EQ(capture.lines(), expected);
    EXPECT_EQ(webView->reloadCount(), before + (c.reloads ? 1 : 0));
  }
}

}  // namespace
}  // namespace odl::test
