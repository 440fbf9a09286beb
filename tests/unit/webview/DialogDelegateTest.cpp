// The JavaScript dialog delegates: alert, confirm and prompt through the platform's
// dialogs, and new windows of the default engine's delegate.

#include <gtest/gtest.h>

#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/sim/SimDialogs.h"
#include "support/TestSupport.h"
#include "webview/ODLWKInAppBrowserUIDelegate.h"
#include "webview/ODLWebViewUIDelegate.h"

namespace odl::test {
namespace {

// The simulated dialogs stay open until a test presses a button, so each test decides when and how
// the page is answered.
class DialogTest : public SimTest {
 protected:
  DialogTest() { dialogs = SimDialogs::install(sim()); }

  std::shared_ptr<SimDialogs> dialogs;
  std::shared_ptr<WebView> webView = sim().createWebView({0, 0, 320, 480}, {});
  ODLWebViewUIDelegate delegate{std::string("My App")};
};

TEST_F(DialogTest, AlertConfirmAndPromptAnswers) {
  int alerts = 0;
  delegate.runJavaScriptAlertPanel(*webView, "hello", [&] { ++alerts; });
  ASSERT_TRUE(dialogs->pendingAlert());
  // Copied before the button is pressed, so the checks work on the request as it was presented.
  const AlertRequest alert = *dialogs->pendingAlert();
  EXPECT_EQ(alert.kind, "alert");
  EXPECT_EQ(alert.title, "My App");
  EXPECT_EQ(alert.message, "hello");
  ASSERT_EQ(alert.buttons.size(), 1u);
  EXPECT_EQ(alert.buttons[0].identifier, "OK");
  EXPECT_TRUE(dialogs->pressButton("OK"));
  EXPECT_EQ(alerts, 1);

  std::vector<bool> confirms;
  // One full round for each button: OK must reach the page as true and Cancel as false, in that
  // order in the vector.
  for (const char* press : {"OK", "Cancel"}) {
    delegate.runJavaScriptConfirmPanel(*webView, "sure?", [&](bool ok) { confirms.push_back(ok); });
    const auto request = dialogs->pendingAlert();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, "confirm");
    ASSERT_EQ(request->buttons.size(), 2u);
    EXPECT_EQ(request->buttons[0].identifier, "OK");
    EXPECT_EQ(request->buttons[1].identifier, "Cancel");
    EXPECT_EQ(request->buttons[1].style, AlertButton::Style::Default);
    EXPECT_TRUE(dialogs->pressButton(press));
  }
  EXPECT_EQ(confirms, (std::vector<bool>{true, false}));

  std::vector<std::optional<std::string>> prompts;
  const auto collect = [&](std::optional<std::string> text) { prompts.push_back(std::move(text)); };
  delegate.runJavaScriptTextInputPanel(*webView, "name?", "Ann", collect);
  ASSERT_TRUE(dialogs->pendingAlert());
  EXPECT_EQ(dialogs->pendingAlert()->kind, "prompt");
  EXPECT_EQ(dialogs->pendingAlert()->textFieldText, "Ann");
  EXPECT_TRUE(dialogs->pressButton("OK", std::string("Bob")));
  delegate.runJavaScriptTextInputPanel(*webView, "name?", "Ann", collect);
  EXPECT_TRUE(dialogs->pressButton("OK"));  // the field unchanged: the default text
  delegate.runJavaScriptTextInputPanel(*webView, "name?", "Ann", collect);
  // Text typed before Cancel is discarded. The page gets no value, which differs from an empty
  // string.
  EXPECT_TRUE(dialogs->pressButton("Cancel", std::string("typed")));
  EXPECT_EQ(prompts, (std::vector<std::optional<std::string>>{"Bob", "", std::nullopt}));
}

TEST_F(DialogTest, UnattendedAnswersAndNoTitle) {
  // Prepared answers replace the button presses. The confirm answer names a button; the prompt
  // list is used up one entry per prompt, so null cancels the first and the second gets "typed".
  sim().provide<Answers>(*Answers::parse(R"({"confirm": "Cancel", "prompt": [null, "typed"]})"));
  // Without a title the dialog request carries none, rather than an empty one, as the last check
  // shows.
  ODLWKWebViewUIDelegate untitled{std::nullopt};
  std::optional<bool> confirmed;
  untitled.runJavaScriptConfirmPanel(*webView, "?", [&](bool ok) { confirmed = ok; });
  std::vector<std::optional<std::string>> prompts;
  for (int i = 0; i < 2; ++i) {
    untitled.runJavaScriptTextInputPanel(
        *webView, "?", "d", [&](std::optional<std::string> t) { prompts.push_back(std::move(t)); });
  }
  // The prepared answers are delivered through the loop, so it has to run before the results are
  // read.
  loop().runUntilIdle();
  EXPECT_EQ(confirmed, false);
  EXPECT_EQ(prompts, (std::vector<std::optional<std::string>>{std::nullopt, "typed"}));
  // Dialogs answered this way are still recorded as presented, so their contents can be checked
  // afterwards.
  ASSERT_FALSE(dialogs->presented().empty());
  EXPECT_FALSE(dialogs->presented()[0].title);
}

TEST_F(DialogTest, WithoutDialogServiceThePageIsAnsweredAtOnce) {
  // With nobody to show the dialog, the completion handler must still be called or the page's
  // script would wait. It gets false, as for Cancel, within the call itself and without running
  // the loop, and one line is logged.
  sim().provide<Dialogs>(nullptr);
  ODLWKInAppBrowserUIDelegate browserDelegate{std::string("Browser")};
  std::optional<bool> confirmed;
  LogCapture capture;
  browserDelegate.runJavaScriptConfirmPanel(*webView, "?", [&](bool ok) { confirmed = ok; });
  EXPECT_EQ(confirmed, false);
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(DialogTest, NewWindowsLoadInPlaceUnlessAllowed) {
  // The web view needs a parent, since a new window is placed beside it in the same parent. This
  // must come before the next local variable, whose name hides the fixture's sim() for the rest of
  // the test.
  const auto parent = sim().createView({0, 0, 320, 480});
  parent->addSubview(webView);
  auto sim = std::dynamic_pointer_cast<SimWebView>(webView);
  NavigationAction open;
  open.request.url = "https://example.com/popup";
  open.targetFrameIsMain = std::nullopt;  // a new-window request

  // New windows are off at first, so no view is returned and the popup's address is loaded into
  // the existing web view.
  EXPECT_FALSE(delegate.createWebView(*webView, {}, open, {}));
  ASSERT_EQ(sim->loads().size(), 1u);
  EXPECT_EQ(sim->loads()[0].url, "https://example.com/popup");

  NavigationAction mainFrame = open;
  mainFrame.targetFrameIsMain = true;
  delegate.setAllowNewWindows(true);
  // Even with new windows allowed, an action aimed at the main frame opens none. It is not loaded
  // here either, so the count stays at one.
  EXPECT_FALSE(delegate.createWebView(*webView, {}, mainFrame, {}));
  EXPECT_EQ(sim->loads().size(), 1u);

  // The new window covers its opener: same frame, same parent, and last among the subviews, which
  // puts it on top. The delegate keeps it in its list until it is closed.
  const auto window = delegate.createWebView(*webView, {}, open, {});
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame(), webView->frame());
  EXPECT_EQ(window->superview(), parent);
  EXPECT_EQ(parent->subviews().back(), window);
  EXPECT_EQ(delegate.windows().size(), 1u);

  delegate.webViewDidClose(*webView);  // not one of its windows
  EXPECT_EQ(delegate.windows().size(), 1u);
  // Closing removes the window from both the list and the parent. The local pointer keeps the view
  // alive for the check of its superview.
  delegate.webViewDidClose(*window);
  EXPECT_TRUE(delegate.windows().empty());
  EXPECT_FALSE(window->superview());
}

}  // namespace
}  // namespace odl::test
