// The keyboard plugin: the statements for the keyboard coming and going, the accessory
// bar, the scroll freeze and dismissal, on a simulated phone and on a desktop.

#include "ChromeTestSupport.h"
#include "plugins/chrome/KeyboardStatements.h"
#include "plugins/chrome/QuenbyKeyboard.h"

namespace odl::test {
namespace {

// Sent in this order, and compared character for character, so the trailing spaces count.
const std::vector<std::string> kHide{
    "ondrel.plugins.Keyboard.isVisible = false; ondrel.fireWindowEvent('native.keyboardhide'); ",
    "ondrel.fireWindowEvent('native.hidekeyboard'); "};

// Takes the height as text, so a test states the exact number format it expects inside both
// statements.
std::vector<std::string> showStatements(const std::string& height) {
  return {
      "ondrel.plugins.Keyboard.isVisible = true; ondrel.fireWindowEvent('native.keyboardshow', "
      "{ 'keyboardHeight': " +
          height + " }); ",
      "ondrel.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': " + height + " }); "};
}

TEST(KeyboardStatementsTest, HeightsAreWrittenWithoutATrailingZero) {
  // The fractions 0.5 and 0.25 are exact in binary, so the text shows the formatting alone and no
  // rounding noise.
  const std::pair<double, const char*> heights[] = {
      {291, "291"}, {291.5, "291.5"}, {0, "0"}, {301.25, "301.25"}};
  for (const auto& [height, text] : heights) {
    EXPECT_EQ(keyboardHeightText(height), text);
    const auto [first, second] = keyboardWillShowStatements(height);
    EXPECT_EQ((std::vector<std::string>{first, second}), showStatements(text));
  }
}

class KeyboardTest : public ChromeTest {
 protected:
  // Each call links the plugin to the recording delegate again; statements are recorded only
  // through that link.
  std::shared_ptr<QuenbyKeyboard> keyboard() { return plugin<QuenbyKeyboard>("Keyboard"); }
};

TEST_F(KeyboardTest, FocusAndBlurSendTheStatementsWithTheProfileHeight) {
  start("iphone-14");
  const auto plugin = keyboard();
  EXPECT_TRUE(chrome.keyboard->isAccessoryBarHidden());  // hidden from the start
  chrome.keyboard->focusEditable();
  // Taking the statements also empties the record, so each later comparison sees just what the
  // next step sent.
  EXPECT_EQ(delegate->takeStatements(), showStatements("291"));
  chrome.keyboard->blurEditable();
  EXPECT_EQ(delegate->takeStatements(), kHide);

  run(*plugin, "hideKeyboardAccessoryBar", {Value(false)});  // the bar adds its 44 points
  EXPECT_FALSE(chrome.keyboard->isAccessoryBarHidden());
  chrome.keyboard->setKeyboardHeight(291.5);
  chrome.keyboard->focusEditable();
  // 291.5 for the keyboard plus 44 for the accessory bar, now visible, gives 335.5. The first
  // focus reported a bare 291 because the bar was hidden then.
  EXPECT_EQ(delegate->takeStatements(), showStatements("335.5"));

  // The field still has focus, so ending the editing sends the same statements as a blur.
  run(*plugin, "close");
  EXPECT_EQ(chrome.keyboard->endEditingCount(), 1);
  EXPECT_EQ(delegate->takeStatements(), kHide);
}

TEST_F(KeyboardTest, ArgumentsThatAreAbsentOrNullChangeNothing) {
  start("iphone-14");
  const auto plugin = keyboard();
  auto& web = *sim().lastWebView();
  // An empty list, a null and a dictionary all count as no answer. None of them may be read as
  // false, which would bring the accessory bar back.
  for (const Array& ignored : {Array{}, Array{Value()}, Array{Value(Dictionary{})}}) {
    run(*plugin, "disableScroll", ignored);
    run(*plugin, "hideKeyboardAccessoryBar", ignored);
  }
  EXPECT_TRUE(web.scrollView().isScrollEnabled());
  EXPECT_TRUE(plugin->isHideKeyboardAccessoryBar());

  // The text "true" is accepted like a boolean. The freeze has to show both on the web view's
  // scroll view and in the keyboard's own state.
  run(*plugin, "disableScroll", {Value("true")});
  EXPECT_FALSE(web.scrollView().isScrollEnabled());
  EXPECT_TRUE(chrome.keyboard->isScrollFrozen());
  run(*plugin, "disableScroll", {Value(false)});
  EXPECT_TRUE(web.scrollView().isScrollEnabled());
  EXPECT_FALSE(chrome.keyboard->isScrollFrozen());
}

TEST_F(KeyboardTest, ShowOnlyLogsAndADesktopReportsNothing) {
  start("");
  const auto plugin = keyboard();
  run(*plugin, "show");
  EXPECT_TRUE(logs.contains("Showing keyboard not supported in iOS due to platform limitations."));
  // The desktop chrome still accepts focus and blur, but no keyboard covers the page, so no
  // statement may reach it.
  chrome.keyboard->focusEditable();
  chrome.keyboard->blurEditable();
  EXPECT_TRUE(delegate->takeStatements().empty());
}

}  // namespace
}  // namespace odl::test
