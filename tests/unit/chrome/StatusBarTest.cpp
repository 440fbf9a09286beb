// The status bar plugin on a simulated phone and on a plain desktop: layout arithmetic,
// colours, styles, visibility and tap events.

#include "ChromeTestSupport.h"
#include "platform/ColorText.h"
#include "plugins/chrome/ODLStatusBar.h"
#include "plugins/chrome/StatusBarLayout.h"

namespace odl::test {
namespace {

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kBlack{0, 0, 0, 1};

// The web view moves down by the part of the bar that the page does not already allow for, and its
// height shrinks by the same amount, so its bottom edge stays at 844.
TEST(StatusBarLayoutTest, WebViewFrameFollowsBarOverlayAndInset) {
  struct Case {
    double bar;
    bool overlays;
    double inset;
    double y;
  };
  // Without overlay the offset is the bar height. With overlay it is what the bar has beyond the
  // inset: 54 - 47 = 7, and nothing for 47 under an inset of 59. The 40-point bar is an exception
  // with 20, and an inset of 0 gives 0 even under a 20-point bar.
  const Case cases[] = {
      {20, false, 20, 20},                     // below the strip
      {40, true, 40, 20},                      // the doubled in-call bar
      {44, true, 44, 0},   {54, true, 47, 7},  // the bar taller than the inset
      {47, true, 59, 0},                       // an inset taller than the bar
      {20, true, 0, 0},    {0, false, 0, 0},   // a desktop: no bar
  };
  const Rect window{0, 0, 390, 844};
  for (const auto& c : cases) {
    const Rect frame = webViewFrameUnderStatusBar(window, c.bar, c.overlays, c.inset);
    EXPECT_EQ(frame, (Rect{0, c.y, 390, 844 - c.y}))
        << c.bar << " " << c.overlays << " " << c.inset;
  }
}

TEST(ColorTextTest, HexAndNamedColours) {
  EXPECT_EQ(colorFromHexString("#FF0000"), kRed);
  EXPECT_EQ(colorFromHexString("#00ff00"), kGreen);
  EXPECT_EQ(colorFromHexString("000FF00"), kGreen);  // the first character is always skipped
  // Text without usable hex digits gives black, not a failure, so callers cannot tell it from a
  // real black.
  EXPECT_EQ(colorFromHexString("#"), kBlack);
  EXPECT_EQ(colorFromHexString("#xyz"), kBlack);
  // Ten digits are more than 32 bits can hold; the result is still opaque white.
  EXPECT_EQ(colorFromHexString("#FFFFFFFFFF"), (Color{1, 1, 1, 1}));
  EXPECT_EQ(namedColor("red"), kRed);
  EXPECT_EQ(namedColor("darkGray"), (Color{1.0 / 3, 1.0 / 3, 1.0 / 3, 1}));
  // Names are matched by exact case, and an unknown one gives no colour, unlike bad hex text.
  EXPECT_FALSE(namedColor("Red"));
  EXPECT_FALSE(namedColor("nosuch"));
}

class StatusBarTest : public ChromeTest {
 protected:
  std::shared_ptr<ODLStatusBar> bar() { return plugin<ODLStatusBar>("StatusBar"); }
  // Asks the plugin for its strip on every call, because switching the overlay can replace the
  // strip with a new one.
  std::optional<Color> stripColor(ODLStatusBar& plugin) {
    return plugin.statusBarBackgroundView()->backgroundColor();
  }
};

TEST_F(StatusBarTest, EventsGoToTheReadyCallbackUntilANavigationResets) {
  start("iphone-14");
  const auto plugin = bar();
  // The ready action answers at once with the current visibility, which is the first of the four
  // answers. The actions after it run under their own callback id, yet their events go to
  // StatusBar7.
  run(*plugin, "_ready", {}, "StatusBar7");
  run(*plugin, "hide");
  run(*plugin, "show");
  chrome.statusBar->tap();
  const auto answers = delegate->takeAnswers();
  ASSERT_EQ(answers.size(), 4u);
  const Value expected[] = {Value(true), Value(false), Value(true),
                            Value(Dictionary{{"type", Value("tap")}})};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].callbackId, "StatusBar7");
    EXPECT_EQ(answers[i].result->status(), ODLCommandStatus_OK);
    // The callback has to stay open, or the page would receive the first event and none of the
    // later ones.
    EXPECT_TRUE(answers[i].result->keepCallback());
    EXPECT_EQ(answers[i].result->message(), expected[i]) << i;
  }
  EXPECT_FALSE(chrome.statusBar->isHidden());

  // After a reset the callback belongs to a page that is gone. Hiding still works on the bar; it
  // just reports to nobody.
  plugin->onReset();
  chrome.statusBar->tap();
  run(*plugin, "hide");
  EXPECT_TRUE(delegate->takeAnswers().empty());
  EXPECT_TRUE(chrome.statusBar->isHidden());
  EXPECT_FALSE(plugin->statusBarVisible());
}

TEST_F(StatusBarTest, OverlayModeMovesTheWebViewAndTheStrip) {
  start("iphone-14");
  const auto plugin = bar();
  run(*plugin, "overlaysWebView", {Value(false)});
  // The bar of this profile is 47 points high: 844 - 47 = 797 remain for the web view, and the
  // strip fills the space above.
  EXPECT_EQ(webView().frame(), (Rect{0, 47, 390, 797}));
  // Held here so the same strip can be followed while it is taken out of the view tree and put
  // back.
  const auto strip = plugin->statusBarBackgroundView();
  EXPECT_EQ(strip->frame(), (Rect{0, 0, 390, 47}));
  EXPECT_EQ(strip->superview(), webView().superview());

  run(*plugin, "hide");  // the bar is gone: the web view takes the whole window
  EXPECT_EQ(webView().frame(), (Rect{0, 0, 390, 844}));
  EXPECT_FALSE(strip->superview());
  run(*plugin, "show");
  EXPECT_EQ(webView().frame(), (Rect{0, 47, 390, 797}));
  EXPECT_EQ(strip->superview(), webView().superview());
  EXPECT_FALSE(strip->isHidden());

  run(*plugin, "overlaysWebView", {Value("no")});  // not a number: overlay on
  EXPECT_TRUE(plugin->statusBarOverlaysWebView());
  EXPECT_EQ(webView().frame(), (Rect{0, 0, 390, 844}));
  EXPECT_FALSE(strip->superview());
  // A frame that no layout would produce: if it survives the next call, no layout took place.
  webView().setFrame({0, 5, 10, 10});
  run(*plugin, "overlaysWebView", {Value(1)});  // unchanged: nothing is laid out
  EXPECT_EQ(webView().frame(), (Rect{0, 5, 10, 10}));
}

TEST_F(StatusBarTest, StripColoursByHexAndByName) {
  start("iphone-14");
  const auto plugin = bar();
  run(*plugin, "overlaysWebView", {Value(false)});
  run(*plugin, "backgroundColorByHexString", {Value("#FF0000")});
  EXPECT_EQ(stripColor(*plugin), kRed);
  // The action wants a leading # and a full set of digits, and otherwise keeps the colour. This is
  // stricter than colorFromHexString, which would turn such text into some colour.
  for (const Value& ignored : {Value("FF0000"), Value("#FFF"), Value("")}) {
    run(*plugin, "backgroundColorByHexString", {ignored});
    EXPECT_EQ(stripColor(*plugin), kRed) << ignored.asString();
  }
  // An unknown name keeps the current colour, while an argument of the wrong type sets black.
  run(*plugin, "backgroundColorByName", {Value("nosuch")});
  EXPECT_EQ(stripColor(*plugin), kRed);
  run(*plugin, "backgroundColorByName", {Value("green")});
  EXPECT_EQ(stripColor(*plugin), kGreen);
  run(*plugin, "backgroundColorByName", {Value(7)});  // not a string: black
  EXPECT_EQ(stripColor(*plugin), kBlack);
  run(*plugin, "backgroundColorByHexString", {Value(true)});  // not a string: #000000
  EXPECT_EQ(stripColor(*plugin), kBlack);

  // A named colour is not remembered: a new strip takes the last hex colour.
  run(*plugin, "backgroundColorByHexString", {Value("#FF0000")});
  run(*plugin, "backgroundColorByName", {Value("green")});
  // Turning the overlay on drops the strip; turning it off again creates a new one, which starts
  // from the remembered colour.
  run(*plugin, "overlaysWebView", {Value(true)});
  run(*plugin, "overlaysWebView", {Value(false)});
  EXPECT_EQ(stripColor(*plugin), kRed);
}

TEST_F(StatusBarTest, StylesByActionAndByName) {
  start("iphone-14");
  const auto plugin = bar();
  // styleDefault stands between the light styles so that each of them has to change 0 to 1;
  // otherwise a style left by the previous action could pass for its own.
  const std::pair<const char*, int> actions[] = {{"styleLightContent", 1},
                                                 {"styleDefault", 0},
                                                 {"styleBlackTranslucent", 1},
                                                 {"styleDefault", 0},
                                                 {"styleBlackOpaque", 1}};
  for (const auto& [action, style] : actions) {
    run(*plugin, action);
    EXPECT_EQ(chrome.statusBar->style(), style) << action;
    // The host is asked for the preferred style too, so the plugin must keep it in step with the
    // bar.
    EXPECT_EQ(plugin->hostAppearance().preferredStatusBarStyle(), style);
  }
  plugin->setStatusBarStyle("Default");
  EXPECT_EQ(chrome.statusBar->style(), 0);
  plugin->setStatusBarStyle("shiny");  // unknown: ignored
  EXPECT_EQ(chrome.statusBar->style(), 0);
}

TEST_F(StatusBarTest, StartUpPreferences) {
  start("iphone-14", R"(<preference name="StatusBarBackgroundColor" value="000FF00" />
    <preference name="StatusBarStyle" value="lightcontent" />
    <preference name="StatusBarOverlaysWebView" value="false" />)");
  const auto plugin = bar();
  // The preference goes through the lenient parser, which skips the first character and reads
  // 00FF00. The hex action would refuse this text for its missing #.
  EXPECT_EQ(stripColor(*plugin), kGreen);
  EXPECT_EQ(chrome.statusBar->style(), 1);
  EXPECT_TRUE(plugin->statusBarOverlaysWebView());  // applied by _ready
  // Colour and style already hold after start-up, but the overlay setting waits for this action,
  // and the web view moves only now.
  run(*plugin, "_ready");
  EXPECT_FALSE(plugin->statusBarOverlaysWebView());
  EXPECT_EQ(webView().frame().y, 47);
  EXPECT_EQ(plugin->statusBarBackgroundView()->backgroundColor(), kGreen);
}

TEST_F(StatusBarTest, TapScrollsThePageOnlyWhenAskedTo) {
  start("iphone-14", R"(<preference name="StatusBarDefaultScrollToTop" value="yes" />)");
  const auto plugin = bar();
  // A reference to the live list, so the count has to be saved as a number before the tap. No
  // ready action has run here: scrolling does not depend on an event callback.
  const auto& scripts = sim().lastWebView()->evaluatedScripts();
  const auto before = scripts.size();
  chrome.statusBar->tap();
  ASSERT_EQ(scripts.size(), before + 1);
  EXPECT_EQ(scripts.back(), "window.scrollTo(0, 0);");
}

TEST_F(StatusBarTest, DesktopHasABarOfHeightZero) {
  start("");
  const auto plugin = bar();
  run(*plugin, "_ready");
  const auto answers = delegate->takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result->message(), Value(true));
  // With a bar of height 0 the web view stays at the top even without overlay, and the strip
  // exists but takes no space.
  run(*plugin, "overlaysWebView", {Value(false)});
  EXPECT_EQ(webView().frame().y, 0);
  EXPECT_EQ(plugin->statusBarBackgroundView()->frame().height, 0);
  EXPECT_FALSE(isPhoneEmulationOn());
}

}  // namespace
}  // namespace odl::test
