// What the browser's page cannot do, tried as a hostile page would: load a file of the user's
// by any kind of navigation, hand URLs to other applications without the user, or answer
// for an injection it was not given; and what `_system` hands over.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "InAppBrowserFixture.h"
#include "base/Json.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl::test {
namespace {

using ::testing::ElementsAre;

// The expected values further down are built with this helper as well, so an opened URL and its
// expectation are spelled alike.
std::string fileURL(const std::filesystem::path& path) {
  return URL::fileURLWithPath(path.string()).absoluteString();
}

// The browser first opens a file it may show, then each URL is tried from four origins. A refusal
// has to show up three ways: the Cancel decision, an unchanged load count and one loaderror event.
TEST_F(InAppBrowserTest, NoNavigationLoadsAFileOutsideTheApplication) {
  const auto documents = sim().directories().documents();
  std::filesystem::create_directories(documents);
  std::ofstream(documents / "page.html") << "<p>mine</p>";
  // beforeload=get is chosen so that loadAfterBeforeload is a usable command here and can be tried
  // as a second way to the same files.
  openInBrowser(fileURL(documents / "page.html"), "beforeload=get");
  takeAnswers();
  // The text starts with the documents folder, but each %2e%2e is ".." once decoded, so three of
  // them climb out again. A prefix check on the undecoded string would let it through.
  const std::string escape = "file://" + documents.string() + "/%2e%2e/%2e%2e/%2e%2e/etc/passwd";
  for (const std::string& url :
       {std::string("file:///etc/passwd"), std::string("FILE:///etc/passwd"),
        std::string("file://localhost/etc/shadow"), std::string("file:///x/../etc/passwd"),
        std::string("file://evil.example/share/secret"), escape}) {
    for (const auto origin : {Origin::UserInMainFrame, Origin::ScriptInMainFrame,
                              Origin::UserInSubFrame, Origin::NewWindowByUser}) {
      // Cancel alone would not prove a refusal: a new-window request is cancelled even when its
      // URL is then loaded into the same web view. The load count tells the two apart.
      const auto loads = browserWebView()->loads().size();
      EXPECT_EQ(navigateFrom(origin, url), NavigationPolicy::Cancel) << url;
      EXPECT_EQ(browserWebView()->loads().size(), loads) << url;
      const auto answers = takeAnswers();
      ASSERT_EQ(answers.size(), 1u) << url;
      const Dictionary error = messageOf(answers[0]);
      EXPECT_EQ(error.find("type")->asString(), "loaderror") << url;
      EXPECT_EQ(error.find("code")->asInt(), -1102) << url;
    }
    // Approving the held load does not load it either.
    const auto loads = browserWebView()->loads().size();
    run("loadAfterBeforeload", Array{Value(url)});
    EXPECT_EQ(browserWebView()->loads().size(), loads) << url;
  }
  EXPECT_TRUE(
      logs.contains("InAppBrowser: refusing a file outside the application: "
                    "file:///etc/passwd"));
  // The application's own files still load.
  run("loadAfterBeforeload", Array{Value(fileURL(documents / "page.html"))});
  // Under beforeload=get a top-level GET is held until it is approved, so the call above must come
  // first for this to be allowed.
  EXPECT_EQ(navigateFrom(Origin::ScriptInMainFrame, fileURL(documents / "page.html")),
            NavigationPolicy::Allow);
  EXPECT_TRUE(sim().simApplication().openedURLs().empty());
}

// Three conditions must hold together: a user gesture, the main frame as target and a browser on
// screen. Every row after the first breaks one of them.
TEST_F(InAppBrowserTest, OnlyTheUserSendsAnIntentOutsideFromTheMainFrameOfAShownBrowser) {
  struct Case {
    Origin origin;
    const char* features;
    bool opened;
  };
  const Case cases[] = {
      {Origin::UserInMainFrame, "", true},
      {Origin::ScriptInMainFrame, "", false},
      {Origin::UserInSubFrame, "", false},
      {Origin::NewWindowByUser, "", false},
      {Origin::UserInMainFrame, "hidden=yes", false},
  };
  // This is a reference to the application's own list, so its size moves as URLs are handed over.
  const auto& opened = sim().simApplication().openedURLs();
  for (const auto& c : cases) {
    openInBrowser("https://example.org/", c.features);
    // The list is not emptied between cases, hence the difference: the first case goes from 0 to
    // 5, and the second must stay at 5, giving 0.
    const auto before = opened.size();
    for (const char* url : {"mailto:a@example.org", "tel:1", "sms:1", "geo:1,2", "itms-apps://x"}) {
      EXPECT_EQ(navigateFrom(c.origin, url), NavigationPolicy::Cancel) << url;
    }
    EXPECT_EQ(opened.size() - before, c.opened ? 5u : 0u)
        << static_cast<int>(c.origin) << " " << c.features;
    // Closing and draining the answers gives the next case a new browser with its own features.
    run("close");
    takeAnswers();
  }
  // A browser hidden after it was shown hands nothing outside either.
  openInBrowser("https://example.org/");
  run("hide");
  const auto before = opened.size();
  EXPECT_EQ(navigateFrom(Origin::UserInMainFrame, "mailto:a@example.org"),
            NavigationPolicy::Cancel);
  EXPECT_EQ(opened.size(), before);
}

// The page is given a random id in place of the callback id. That id works for one answer, which
// the plugin then sends on the callback the application passed in.
TEST_F(InAppBrowserTest, AnswersReachOnlyTheInjectionThatAskedAndOnlyOnce) {
  openInBrowser("https://example.org/");
  takeAnswers();
  const auto webView = browserWebView();
  const std::string id = injectionId("InAppBrowser5", "document.body.innerText");
  EXPECT_THAT(id, ::testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(injectionId("InAppBrowser6"), id);  // every injection its own

  // Forgeries: the open callback's id, the injection's own callback id, ids of the old form.
  for (const char* forged : {"InAppBrowser1", "InAppBrowser5", "InAppBrowser2", "0"}) {
    // The body is well formed, with valid JSON under "d", so the id is the one thing that can get
    // it dropped.
    webView->postScriptMessage(
        "ondrel_iab", Value(Dictionary{{"id", Value(forged)}, {"d", Value("[\"FORGED\"]")}}));
  }
  EXPECT_TRUE(takeAnswers().empty());

  const Dictionary real{{"id", Value(id)}, {"d", Value("[\"text\"]")}};
  webView->postScriptMessage("ondrel_iab", Value(real));
  webView->postScriptMessage("ondrel_iab", Value(real));  // a second answer is dropped
  const auto answers = takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  // The page knew just the 32-digit id; the answer still arrives on the callback id given to the
  // injection.
  EXPECT_EQ(answers[0].callbackId, std::optional<std::string>("InAppBrowser5"));
  EXPECT_EQ(toJson(*answers[0].result->message()), R"(["text"])");
  EXPECT_TRUE(logs.contains("InAppBrowser callback called with invalid callbackId: " + id));

  // The application still gets its exit on open's callback.
  run("close");
  // Neither the forged ids nor the repeated answer used up the callback of open, which is still
  // needed for this event.
  EXPECT_THAT(takeEventTypes(), ElementsAre("exit"));
}

// A file URL is judged by where it points and by what kind of file it is: the two scripts lie in
// the same folder as the text file and are refused all the same.
TEST_F(InAppBrowserTest, SystemTargetHandsOverOnlyDocumentsOfTheApplication) {
  const auto documents = sim().directories().documents();
  std::filesystem::create_directories(documents);
  std::ofstream(documents / "evil.desktop") << "[Desktop Entry]\nExec=id\n";
  std::ofstream(documents / "evil.sh") << "#!/bin/sh\nid\n";
  std::ofstream(documents / "note.txt") << "hello";
  // In order: a file outside the application, a folder without and with a trailing slash, two
  // files that could be run, and a URL that names another host.
  for (const std::string& url :
       {std::string("file:///etc/passwd"), std::string("file:///etc"), std::string("file:///etc/"),
        fileURL(documents / "evil.desktop"), fileURL(documents / "evil.sh"),
        std::string("file://evil.example/x.txt")}) {
    run("open", Array{Value(url), Value("_system")});
    const auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u) << url;
    EXPECT_EQ(answers[0].result->status(), ODLCommandStatus_ERROR) << url;
  }
  EXPECT_TRUE(sim().simApplication().openedURLs().empty());
  run("open", Array{Value(fileURL(documents / "note.txt")), Value("_system")});
  EXPECT_THAT(sim().simApplication().openedURLs(), ElementsAre(fileURL(documents / "note.txt")));
}

}  // namespace
}  // namespace odl::test
