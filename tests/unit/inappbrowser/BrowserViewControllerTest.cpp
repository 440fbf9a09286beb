// The browser view controller's layout on the simulated platform: frames for the toolbar
// and address-label options, status-bar shortening, toolbar items and colours.

#include <gmock/gmock.h>

#include "InAppBrowserFixture.h"

namespace odl::test {
namespace {

using Kind = BarButtonItem::Kind;

// Each case opens a browser, reads the frames straight after and closes it, so no layout carries
// over to the next one.
TEST_F(InAppBrowserTest, LaysOutTheWebViewToolbarAndLabel) {
  struct Case {
    const char* features;
    double statusBar;
    Rect webView;
    double toolbarY;
    bool toolbarHidden;
    std::optional<double> labelY;  // none: hidden
  };
  // The browser's view is 400 x 800 points.
  const Case cases[] = {
      {"location=no,toolbarposition=top", 20, {0, 64, 400, 736}, 20, false, std::nullopt},
      {"", 0, {0, 0, 400, 735}, 756, false, 735},
      {"", 20, {0, 20, 400, 715}, 756, false, 735},
      {"toolbar=no", 0, {0, 0, 400, 779}, 756, true, 779},
      {"location=no,toolbar=no", 0, {0, 0, 400, 800}, 756, true, std::nullopt},
      {"toolbarposition=top", 0, {0, 44, 400, 735}, 0, false, 779},
  };
  for (const auto& c : cases) {
    views->setStatusBarHeight(c.statusBar);
    openInBrowser("https://example.org/", c.features);
    const auto browser = plugin->inAppBrowserViewController();
    ASSERT_TRUE(browser) << c.features;
    EXPECT_EQ(browser->webView()->frame(), c.webView) << c.features;
    EXPECT_EQ(browser->toolbar()->view()->frame().y, c.toolbarY) << c.features;
    EXPECT_EQ(browser->toolbar()->view()->isHidden(), c.toolbarHidden) << c.features;
    const auto label = browser->addressLabel()->view();
    EXPECT_EQ(label->isHidden(), !c.labelY) << c.features;
    if (c.labelY) {
      // The label is inset by 5 on the left and reaches the right edge: 5 + 395 = 400.
      EXPECT_EQ(label->frame(), (Rect{5, *c.labelY, 395, 21})) << c.features;
    }
    run("close");
  }
  // Frames are logged as the platform writes a rectangle: "{{0, 20}, {400, 715}}".
  const std::string prefix = "Setting the WebView's frame to ";
  // Counting the matching lines keeps the loop from passing when nothing was logged.
  std::size_t logged = 0;
  for (const auto& line : logs.lines()) {
    if (!line.starts_with(prefix)) continue;
    ++logged;
    EXPECT_TRUE(line.ends_with("}}")) << line;
    // Whole numbers must appear as "20", not in the "20.000000" form that std::to_string gives.
    EXPECT_EQ(line.find(".000000"), std::string::npos) << line;
  }
  EXPECT_GT(logged, 0u);
}

// With a status bar of 20 and no features the web view is 715 high. Shortening it again on show
// would leave 695, and forgetting to shorten it after a close would leave 735.
TEST_F(InAppBrowserTest, StatusBarShorteningIsNotRepeatedAndResetsOnClose) {
  views->setStatusBarHeight(20);
  openInBrowser("https://example.org/");
  const Rect first = plugin->inAppBrowserViewController()->webView()->frame();
  run("hide");
  run("show");
  EXPECT_EQ(plugin->inAppBrowserViewController()->webView()->frame(), first);
  run("close");
  // The height is kept by the class and not by one browser, so it outlives the close and must be
  // back at 0 before the next open.
  EXPECT_EQ(ODLWKInAppBrowserViewController::lastReducedStatusBarHeight(), 0);
  openInBrowser("https://example.org/");
  EXPECT_EQ(plugin->inAppBrowserViewController()->webView()->frame(), first);
}

TEST_F(InAppBrowserTest, ToolbarItemsFollowTheOptions) {
  struct Case {
    const char* features;
    std::vector<Kind> kinds;
    std::size_t closeIndex;
  };
  // The two Plain items are the back and forward buttons with a fixed gap between them.
  // lefttoright=yes moves the close button to the far end, from index 0 to 4, or to 1 when the
  // navigation buttons are left out.
  const Case cases[] = {
      {"", {Kind::Done, Kind::FlexibleSpace, Kind::Plain, Kind::FixedSpace, Kind::Plain}, 0},
      {"lefttoright=yes",
       {Kind::Plain, Kind::FixedSpace, Kind::Plain, Kind::FlexibleSpace, Kind::Done},
       4},
      {"hidenavigationbuttons=yes", {Kind::Done, Kind::FlexibleSpace}, 0},
      {"hidenavigationbuttons=yes,lefttoright=yes", {Kind::FlexibleSpace, Kind::Done}, 1},
  };
  for (const auto& c : cases) {
    openInBrowser("https://example.org/", c.features);
    std::vector<Kind> kinds;
    for (const auto& item : toolbar().items()) kinds.push_back(item.kind);
    EXPECT_EQ(kinds, c.kinds) << c.features;
    // Pressing the item shows that the close action sits at this index; the loop must then run,
    // since press does not drain it as run does.
    toolbar().press(c.closeIndex);
    loop().runUntilIdle();
    EXPECT_EQ(plugin->inAppBrowserViewController(), nullptr) << c.features;
  }

  // A caption replaces the close button at its place, with the default tint.
  openInBrowser("https://example.org/",
                "hidenavigationbuttons=yes,lefttoright=yes,closebuttoncaption=Close");
  const auto& items = toolbar().items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, Kind::FlexibleSpace);
  EXPECT_EQ(items[1].kind, Kind::Plain);
  EXPECT_EQ(items[1].title, "Close");
  EXPECT_EQ(items[1].tint, (Color{60.0 / 255, 136.0 / 255, 230.0 / 255, 1}));
}

TEST_F(InAppBrowserTest, ColoursAndNavigationButtons) {
  // The digits are read in pairs: 33, 66 and 99 are 51, 102 and 153 of 255, or 0.2, 0.4 and 0.6.
  // Alpha is 1.
  EXPECT_EQ(ODLWKInAppBrowserViewController::colorFromHexString("#336699"),
            (Color{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}));
  // An empty string gives opaque black, not a transparent colour.
  EXPECT_EQ(ODLWKInAppBrowserViewController::colorFromHexString(""), (Color{0, 0, 0, 1}));
  openInBrowser("https://example.org/",
                "toolbarcolor=#ff0000,toolbartranslucent=no,navigationbuttoncolor=#00ff00,"
                "closebuttoncolor=#0000ff");
  const auto& bar = toolbar();
  EXPECT_EQ(bar.barTintColor(), (Color{1, 0, 0, 1}));
  EXPECT_FALSE(bar.translucent());
  // Without lefttoright the close button is item 0 and the navigation buttons are items 2 and 4,
  // with spaces between.
  EXPECT_EQ(bar.items()[0].tint, (Color{0, 0, 1, 1}));
  EXPECT_EQ(bar.items()[2].tint, (Color{0, 1, 0, 1}));
  // Back and forward are enabled only when the web view can go there.
  plugin->inAppBrowserViewController()->didStartProvisionalNavigation(*browserWebView());
  EXPECT_FALSE(bar.items()[2].enabled);
  EXPECT_FALSE(bar.items()[4].enabled);
}

}  // namespace
}  // namespace odl::test
