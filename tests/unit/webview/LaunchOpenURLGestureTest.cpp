// The three small host plugins: launch screen actions, open-URL forwarding to the page and
// the long-press swallower.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Log.h"
#include "bridge/ODLPreferences.h"
#include "host/ODLGestureHandler.h"
#include "host/ODLHandleOpenURL.h"
#include "host/ODLLaunchScreen.h"

namespace odl::test {
namespace {

// Drives host plugins against a simulated platform and checks the scripts, log lines and host
// calls they leave behind. Plugin tests set up the engine, build a plugin by class name, give it
// the engine and then register it with the host. Page loads and opened URLs are posted as
// notifications, and their effect is read from the web view's list of evaluated scripts. A table
// test of text-to-bool conversion stands apart and needs no engine.
class HostPluginTest : public EngineTest {
 protected:
  // The engine goes in before registration because registering runs the plugin's start-up: a
  // gesture handler registered without an engine logs its complaint at once.
  template <class P>
  std::shared_ptr<P> makePlugin(const std::string& className) {
    auto plugin = std::dynamic_pointer_cast<P>(ODLClassRegistry::shared().create(className));
    EXPECT_TRUE(plugin);
    plugin->initWithWebViewEngine(engine);
    host->registerPlugin(plugin, className);
    return plugin;
  }
  // Counts scripts, not occurrences: a script that holds the text twice adds one. The list is not
  // cleared between steps, so results are running totals.
  std::size_t statementsWith(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& s : webView->evaluatedScripts()) n += s.find(part) != std::string::npos;
    return n;
  }
  void openURL(const std::string& url) {
    sim().notificationCenter().post(ODLPluginHandleOpenURLNotification, nullptr, Value(url));
  }
};

TEST_F(HostPluginTest, LaunchScreenActionsAskTheHost) {
  startEngine();
  const auto plugin = makePlugin<ODLLaunchScreen>("ODLLaunchScreen");
  const ODLInvokedUrlCommand command(Array{}, "L1", "LaunchScreen", "hide");
  EXPECT_TRUE(plugin->invokeAction("hide", command));
  EXPECT_TRUE(plugin->invokeAction("show", command));
  EXPECT_EQ(host->launchScreenCalls, (std::vector<bool>{false, true}));
  plugin->dispose();  // no host: nothing happens
  // The action is still accepted without a host; the count staying at 2 shows it had no effect.
  EXPECT_TRUE(plugin->invokeAction("hide", command));
  EXPECT_EQ(host->launchScreenCalls.size(), 2u);
}

TEST_F(HostPluginTest, OpenedURLsWaitForTheFirstPageAndOnlyTheLastIsKept) {
  startEngine();
  const auto plugin = makePlugin<ODLHandleOpenURL>("ODLHandleOpenURL");
  openURL("myapp://first");
  openURL("myapp://second");
  EXPECT_EQ(statementsWith("handleOpenURL("), 0u);
  // The second URL has replaced the first in the single pending slot.
  EXPECT_EQ(plugin->url(), "myapp://second");

  sim().notificationCenter().post(ODLPageDidLoadNotification, webView.get());
  ASSERT_EQ(statementsWith("handleOpenURL("), 1u);
  // The statement waits for deviceready and tests for the function first, so a page that defines
  // no handleOpenURL raises no error.
  EXPECT_EQ(webView->evaluatedScripts().back(),
            "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
            "'function') { handleOpenURL(\"myapp://second\");}});");
  EXPECT_FALSE(plugin->url());

  // Once a page has loaded, URLs are delivered at once.
  openURL("myapp://third");
  EXPECT_EQ(statementsWith("handleOpenURL(\"myapp://third\")"), 1u);
}

// The answers of sign-ins in the system's browser carry codes and tokens: they go to the
// sign-in clients alone, never to the page; other URLs of the same schemes still do.
TEST_F(HostPluginTest, SignInAnswersNeverReachThePage) {
  const std::string info = readFile(app() / "Info.plist");
  // The 7 is the length of "</dict>". The first match is replaced, so the plist must hold no
  // nested dictionary before this point.
  writeAppFile("Info.plist",
               std::string(info).replace(
                   info.find("</dict>"), 7,
                   "<key>CFBundleURLTypes</key><array>"
                   "<dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string>"
                   "<key>CFBundleURLSchemes</key><array><string>com.googleusercontent.apps.1-a"
                   "</string></array></dict>"
                   "<dict><key>CFBundleURLSchemes</key><array><string>myapp</string></array>"
                   "</dict></array></dict>"));
  reinstall();
  host = FakeHost::create();
  startEngine();
  const auto plugin = makePlugin<ODLHandleOpenURL>("ODLHandleOpenURL");
  // The page counts as loaded before any URL arrives. Otherwise the URLs would merely be pending,
  // and zero statements would prove nothing.
  sim().notificationCenter().post(ODLPageDidLoadNotification, webView.get());
  LogCapture logs;
  for (const char* answer :
       {"com.googleusercontent.apps.1-a:/oauth2redirect?code=secret&state=s",
        "myapp:/apple-sign-in?code=secret&id_token=eyJ&state=s", "MyApp://apple-sign-in#state=s"}) {
    openURL(answer);
  }
  EXPECT_EQ(statementsWith("handleOpenURL("), 0u);
  EXPECT_FALSE(logs.containsSubstring("secret"));
  EXPECT_EQ(logs.count("HandleOpenUrl: a sign-in answer is not handed to the page"), 3u);
  // Here apple-sign-in is the last path segment behind the host "item", not the whole host or
  // path, so the URL is passed on.
  openURL("myapp://item/apple-sign-in?id=7");
  EXPECT_EQ(statementsWith("handleOpenURL(\"myapp://item/apple-sign-in?id=7\")"), 1u);
}

TEST_F(HostPluginTest, OpenedURLTextIsEncodedAsAStringLiteral) {
  // The quote, backslash and newline each become an escape, so the text cannot end the string
  // literal early and run as script.
  EXPECT_EQ(ODLHandleOpenURL::openURLStatement("x\");alert(1);(\"\\\n"),
            "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
            "'function') { handleOpenURL(\"x\\\");alert(1);(\\\"\\\\\\n\");}});");
}

TEST(PlainBoolValueTest, ReadsTextTheWayThePlatformDoes) {
  struct Case {
    Value value;
    bool expected;
  };
  // The results fit one reading: skip leading spaces, a sign and zeros, then look at the next
  // character. "  +0007" comes down to 7 and is true, " 00y" to y and is true, while "-0" leaves
  // nothing and is false.
  for (const auto& c : std::vector<Case>{{"true", true},
                                         {"YES", true},
                                         {"  +0007", true},
                                         {"t", true},
                                         {"false", false},
                                         {"0", false},
                                         {"no", false},
                                         {"", false},
                                         {"-0", false},
                                         {" 00y", true},
                                         {Value(true), true},
                                         {Value(), false}}) {
    EXPECT_EQ(plainBoolValue(c.value), c.expected) << c.value.asString();
  }
}

TEST_F(HostPluginTest, LongPressFixFollowsThePreferences) {
  struct Case {
    // An empty setting is left unset; an empty duration means no recognizer is expected.
    std::optional<const char*> suppress, touch;
    std::optional<float> duration;
  };
  for (const auto& c :
       {Case{std::nullopt, std::nullopt, std::nullopt}, Case{"false", "true", std::nullopt},
        Case{"true", std::nullopt, 0.45f}, Case{"YES", "true", 0.15f}}) {
    // Case three leaves the touch setting unset and expects 0.45, which the "true" of case two
    // would turn into 0.15 if it carried over.
    host = FakeHost::create();
    if (c.suppress) setSetting("SuppressesLongPressGesture", *c.suppress);
    if (c.touch) setSetting("Suppresses3DTouchGesture", *c.touch);
    startEngine();
    const auto scriptsBefore = webView->configuration().userContentController->userScripts().size();
    const auto plugin = makePlugin<ODLGestureHandler>("ODLGestureHandler");
    const auto& scripts = webView->configuration().userContentController->userScripts();
    if (!c.duration) {
      EXPECT_FALSE(plugin->lpgr());
      EXPECT_EQ(scripts.size(), scriptsBefore);
      continue;
    }
    ASSERT_TRUE(plugin->lpgr());
    EXPECT_EQ(plugin->lpgr()->minimumPressDuration, *c.duration);
    EXPECT_EQ(plugin->lpgr()->allowableMovement, 200);
    ASSERT_EQ(scripts.size(), scriptsBefore + 1);
    // Seconds become milliseconds in the script, 0.15 to 150. The comma keeps "ms=150" from
    // matching a longer number.
    const std::string ms = *c.duration == 0.15f ? "ms=150," : "ms=450,";
    EXPECT_NE(scripts.back().source.find(ms), std::string::npos);
    EXPECT_TRUE(webView->evaluatedScripts().empty());  // no page yet: the user script will do
    // With a URL set, a page is already showing. A user script acts on later loads, so the second
    // plugin must also evaluate it directly.
    webView->setURL("app://localhost/index.html");
    const auto later = makePlugin<ODLGestureHandler>("ODLGestureHandler");
    ASSERT_FALSE(webView->evaluatedScripts().empty());
    EXPECT_EQ(webView->evaluatedScripts().back(), scripts.back().source);  // the current page
  }
}

TEST_F(HostPluginTest, LongPressFixWithoutWebViewLogs) {
  setSetting("SuppressesLongPressGesture", "true");
  // Built directly and given no engine, so registration finds no web view.
  const auto plugin = std::make_shared<ODLGestureHandler>();
  LogCapture capture;
  host->registerPlugin(plugin, "ODLGestureHandler");
  EXPECT_TRUE(capture.contains("No webview subviews found, not applying the longpress fix."));
  EXPECT_FALSE(plugin->lpgr());
}

}  // namespace
}  // namespace odl::test
