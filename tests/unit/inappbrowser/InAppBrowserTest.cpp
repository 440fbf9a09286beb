// The in-app browser plugin on the simulated platform: targets, events, beforeload,
// messages and injections, presentation and exit, bad input.

#include <gmock/gmock.h>

#include "InAppBrowserFixture.h"
#include "base/Json.h"
#include "bridge/ODLPlugin.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl::test {
namespace {

using ::testing::ElementsAre;

// Exists just to be registered; it never answers a task it is given.
class NoSchemeHandler : public URLSchemeHandler {
 public:
  void startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>&) override {}
  void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>&) override {}
};

// The shared handler is registered before the browser opens, so its web view had the chance to
// pick it up and must not have done so.
TEST_F(InAppBrowserTest, OpensABrowserWindowWithAWebViewForTheOpenWeb) {
  // A shared scheme such as odlfile is registered for every web view of the application.
  sim().registerSharedSchemeHandler("odlfile", std::make_shared<NoSchemeHandler>());
  openInBrowser("https://example.org/a");
  const auto answers = takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result->status(), ODLCommandStatus_OK);
  // The callback of open stays alive because the later events, from loadstart to exit, are sent on
  // it.
  EXPECT_TRUE(answers[0].result->keepCallback());

  const auto webView = browserWebView();
  ASSERT_TRUE(webView);
  ASSERT_EQ(webView->loads().size(), 1u);
  EXPECT_EQ(webView->loads()[0].url, "https://example.org/a");
  // Only the browser's own channel; no bridge, no schemes, not even the shared ones.
  const auto& handlers = webView->configuration().userContentController->handlers();
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(handlers.begin()->first, "ondrel_iab");
  EXPECT_TRUE(webView->configuration().schemeHandlers.empty());
  EXPECT_EQ(webView->startSchemeTask("odlfile://localhost/persistent/x"), nullptr);
  // Posting to a channel without a handler returns false, which shows that the page cannot reach
  // the application's bridge.
  EXPECT_FALSE(webView->postScriptMessage("ondrel", Value(Array{})));

  ASSERT_TRUE(window());
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(window()->contentView(), plugin->inAppBrowserViewController()->view());
}

// Covers the targets that make no browser: _self loads in the application's web view, while
// _system and the store host go to the system.
TEST_F(InAppBrowserTest, TargetsSelfSystemAndTheAppStoreHost) {
  run("open", Array{Value("other.html")});  // default target _self, resolved against the app page
  // The relative URL replaces the last path segment of the engine's page, so index.html becomes
  // other.html in the same folder.
  EXPECT_THAT(engine->loads, ElementsAre("app://localhost/www/other.html"));
  run("open", Array{Value("https://example.org/"), Value("_system")});
  run("open", Array{Value("https://itunes.apple.com/app/id1"), Value("_blank")});
  // The setting is changed after earlier opens and still takes effect, so it has to be read when
  // open runs and not once at start.
  delegate->mutableSettings().set("inappbrowserappstorehost", Value("store.example.com"));
  // The host is compared without regard to case, but the URL is handed over as it was written. The
  // store host wins even over a target the plugin does not know.
  run("open", Array{Value("https://STORE.example.com/x"), Value("anything")});
  EXPECT_THAT(sim().simApplication().openedURLs(),
              ElementsAre("https://example.org/", "https://itunes.apple.com/app/id1",
                          "https://STORE.example.com/x"));
  EXPECT_EQ(plugin->inAppBrowserViewController(), nullptr);
  EXPECT_TRUE(views->windows().empty());
}

// A page inside the application folder is loaded as a file; one that leaves the folder gives an
// error and no browser.
TEST_F(InAppBrowserTest, ShowsFilesOfTheApplicationOnly) {
  const std::string page =
      URL::fileURLWithPath((app() / "www" / "index.html").string()).absoluteString();
  openInBrowser(page);
  ASSERT_TRUE(browserWebView());
  ASSERT_EQ(browserWebView()->loads().size(), 1u);
  EXPECT_EQ(browserWebView()->loads()[0].kind, SimWebView::Load::Kind::File);
  // Read access covers the page itself and not the folder around it.
  EXPECT_EQ(browserWebView()->loads()[0].readAccessURL, page);
  // Files elsewhere (here: beside the application folder) are refused.
  run("close");
  takeAnswers();
  // The path begins with the application folder and leaves it through "..", so it has to be
  // resolved before it is compared.
  openInBrowser(URL::fileURLWithPath((app() / ".." / "secret.txt").string()).absoluteString());
  EXPECT_EQ(takeAnswers().back().result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(plugin->inAppBrowserViewController(), nullptr);
}

TEST_F(InAppBrowserTest, SystemOpenFailurePostsTheOpenURLNotification) {
  // Makes the system refuse the URL, which is the condition for the notification.
  sim().simApplication().setOpenURLResult(false);
  // Declared before the subscription so that it is destroyed after it; the observer writes to it
  // by reference.
  std::vector<std::string> posted;
  auto subscription = platform().notificationCenter().addObserver(
      ODLPluginHandleOpenURLNotification,
      [&](const Notification& n) { posted.push_back(n.payload.asString()); });
  run("open", Array{Value("tel:123"), Value("_system")});
  EXPECT_THAT(posted, ElementsAre("tel:123"));
}

// Each bad call must give exactly one error answer. The checks after the loop cover the three
// places a URL could have gone: the system, the application's web view and a browser.
TEST_F(InAppBrowserTest, BadInputNeverOpensAnything) {
  struct Case {
    Array arguments;
    const char* error;
  };
  // The first three rows fail on the argument itself: absent, null or not a string. The next two
  // are strings that do not parse, one for a space in the host and one for a broken percent
  // escape. The last two parse, but name a file outside the application.
  const Case cases[] = {
      {Array{}, "incorrect number of arguments"},
      {Array{Value()}, "incorrect number of arguments"},
      {Array{Value(42)}, "incorrect number of arguments"},
      {Array{Value("http://exa mple.org/"), Value("_blank")}, "invalid URL"},
      {Array{Value("%zz"), Value("_system")}, "invalid URL"},
      {Array{Value("file:///etc/passwd"), Value("_blank")}, "invalid URL"},
      {Array{Value("file:///x/../etc/passwd"), Value("_blank")}, "invalid URL"},
  };
  for (const auto& c : cases) {
    run("open", c.arguments);
    const auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result->status(), ODLCommandStatus_ERROR);
    EXPECT_EQ(answers[0].result->message()->asString(), c.error);
  }
  EXPECT_TRUE(sim().simApplication().openedURLs().empty());
  EXPECT_TRUE(engine->loads.empty());
  EXPECT_EQ(plugin->inAppBrowserViewController(), nullptr);

  // Junk features and an unknown target open the browser with the default options.
  run("open", Array{Value("https://example.org/"), Value("\x01weird"), Value(",=,==\xff,a=b=c")});
  ASSERT_TRUE(plugin->inAppBrowserViewController());
  EXPECT_TRUE(plugin->inAppBrowserViewController()->browserOptions().location);
  EXPECT_EQ(takeAnswers().back().result->status(), ODLCommandStatus_OK);
}

// Follows one browser through a good load, a failed one and another good one, checking the events
// together with the label and the spinner.
TEST_F(InAppBrowserTest, ReportsLoadsAndKeepsTheToolbarCurrent) {
  openInBrowser("https://example.org/");
  takeAnswers();
  const auto browser = plugin->inAppBrowserViewController();
  // Opening leaves this text in place; it changes when the navigation below is committed.
  EXPECT_EQ(browser->addressLabel()->text(), "Loading...");

  // With commit set the simulated load runs to its end, so loadstart and loadstop both arrive from
  // this one call.
  EXPECT_EQ(navigate("https://example.org/", "GET", true), NavigationPolicy::Allow);
  EXPECT_EQ(browser->addressLabel()->text(), "https://example.org/");
  EXPECT_FALSE(browser->spinner()->isAnimating());
  const auto answers = takeAnswers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(messageOf(answers[0]).find("type")->asString(), "loadstart");
  EXPECT_EQ(messageOf(answers[0]).find("url")->asString(), "https://example.org/");
  EXPECT_EQ(messageOf(answers[1]).find("type")->asString(), "loadstop");
  EXPECT_TRUE(answers[1].result->keepCallback());
  EXPECT_TRUE(logs.contains("didStartProvisionalNavigation"));

  // A main-frame load the decision did not announce (the page's own) is announced as it
  // starts.
  browser->didStartProvisionalNavigation(*browserWebView());
  // One event here and none from a decision, as the controller's method was called directly.
  EXPECT_THAT(takeEventTypes(), ElementsAre("loadstart"));
  EXPECT_TRUE(browser->spinner()->isAnimating());
  browserWebView()->simulateFailLoad(WebError{-1003, "NSURLErrorDomain", "host not found"});
  EXPECT_EQ(browser->addressLabel()->text(), "Load Error");
  EXPECT_FALSE(browser->spinner()->isAnimating());
  EXPECT_TRUE(logs.contains("webView:didFailProvisionalNavigation - -1003: host not found"));
  const auto failure = takeAnswers();
  ASSERT_EQ(failure.size(), 1u);
  // A load error is sent with an error status, unlike loadstart and loadstop, but on the same
  // callback and with the usual event dictionary.
  EXPECT_EQ(failure[0].result->status(), ODLCommandStatus_ERROR);
  const auto error = messageOf(failure[0]);
  EXPECT_EQ(error.find("type")->asString(), "loaderror");
  EXPECT_EQ(error.find("code")->asInt(), -1003);
  EXPECT_EQ(error.find("message")->asString(), "host not found");
  EXPECT_EQ(error.find("url")->asString(), "https://example.org/");

  // A later success shows the URL again.
  navigate("https://example.org/next", "GET", true);
  EXPECT_EQ(browser->addressLabel()->text(), "https://example.org/next");
}

// Walks through one round of the protocol: the navigation is cancelled and announced, the
// application approves it, and the approved load passes when it comes up for decision.
TEST_F(InAppBrowserTest, BeforeloadGetHoldsEachTopLevelGetUntilApproved) {
  openInBrowser("https://example.org/", "beforeload=get");
  takeAnswers();
  EXPECT_TRUE(plugin->waitForBeforeload());
  EXPECT_EQ(navigate("https://example.org/"), NavigationPolicy::Cancel);
  auto answers = takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(messageOf(answers[0]).find("type")->asString(), "beforeload");
  EXPECT_EQ(messageOf(answers[0]).find("url")->asString(), "https://example.org/");

  // The approval makes the plugin issue the load itself, so the count must grow by exactly one.
  const auto loadsBefore = browserWebView()->loads().size();
  run("loadAfterBeforeload", Array{Value("https://example.org/")});
  EXPECT_EQ(browserWebView()->loads().size(), loadsBefore + 1);
  // The approved load asks for a decision like any other. If it were held again, approving would
  // never lead to a page.
  EXPECT_EQ(navigate("https://example.org/"), NavigationPolicy::Allow);
  EXPECT_THAT(takeEventTypes(), ElementsAre("loadstart"));
  // The next top-level GET waits again; a POST goes through.
  EXPECT_EQ(navigate("https://example.org/page2"), NavigationPolicy::Cancel);
  EXPECT_EQ(navigate("https://example.org/form", "POST"), NavigationPolicy::Allow);
  // The beforeload belongs to page2 and the loadstart to the form. The POST is not held, so it
  // goes straight to its start event.
  EXPECT_THAT(takeEventTypes(), ElementsAre("beforeload", "loadstart"));
}

// A page that moves itself by script (location.href, a meta refresh, a script redirect, as
// sign-in flows do): the decision cannot tell its frame, its start shows it is the main
// frame's. It gets the top-level events; an iframe gets none.
TEST_F(InAppBrowserTest, ThePagesOwnMainFrameNavigationsAreTopLevel) {
  openInBrowser("https://example.org/");
  navigate("https://example.org/", "GET", true);
  takeAnswers();
  const auto web = browserWebView();
  // The decision lets it pass because the frame is not known yet; the top-level events follow once
  // the load starts.
  EXPECT_EQ(web->simulateScriptNavigation("https://example.org/p2.html"), NavigationPolicy::Allow);
  const auto answers = takeAnswers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(messageOf(answers[0]).find("type")->asString(), "loadstart");
  EXPECT_EQ(messageOf(answers[0]).find("url")->asString(), "https://example.org/p2.html");
  EXPECT_EQ(messageOf(answers[1]).find("type")->asString(), "loadstop");
  EXPECT_EQ(plugin->inAppBrowserViewController()->addressLabel()->text(),
            "https://example.org/p2.html");

  // The frame's load is allowed as well, so the missing events are the one visible difference from
  // the page's own navigation.
  EXPECT_EQ(web->simulateSubframeNavigation("https://ads.example/frame.html"),
            NavigationPolicy::Allow);
  EXPECT_TRUE(takeAnswers().empty());
}

// Under beforeload=get the page's own navigation is held at its start and a server redirect
// at its decision; neither hold is reported as a load error.
TEST_F(InAppBrowserTest, BeforeloadGetHoldsScriptNavigationsAndRedirectsWithoutAnError) {
  openInBrowser("https://example.org/", "beforeload=get");
  navigate("https://example.org/");
  // Approval is needed even for the first page: the navigation above was held, and the next one,
  // with commit, puts the page in place. Without a committed page the URL check below would have
  // nothing to compare with.
  run("loadAfterBeforeload", Array{Value("https://example.org/")});
  navigate("https://example.org/", "GET", true);
  takeAnswers();
  const auto web = browserWebView();

  // The returned decision is not checked, since this hold comes later, when the load starts.
  web->simulateScriptNavigation("https://example.org/p2.html");
  auto answers = takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(messageOf(answers[0]).find("type")->asString(), "beforeload");
  EXPECT_EQ(messageOf(answers[0]).find("url")->asString(), "https://example.org/p2.html");
  // Holding the load leaves the former page in the web view.
  EXPECT_EQ(web->url(), "https://example.org/");

  run("loadAfterBeforeload", Array{Value("https://example.org/p2.html")});
  EXPECT_EQ(navigate("https://example.org/p2.html"), NavigationPolicy::Allow);
  EXPECT_THAT(takeEventTypes(), ElementsAre("loadstart"));
  // A redirect needs an approval of its own: the one given for p2.html does not cover the address
  // the server sends it to.
  EXPECT_EQ(web->simulateServerRedirect("https://login.example/callback?code=1"),
            NavigationPolicy::Cancel);
  // WebKit ends the load it redirected with "frame load interrupted".
  web->simulateFailLoad(WebError{102, "WebKitErrorDomain", "Frame load interrupted", true});
  // The interruption follows from the plugin's own Cancel, so beforeload is the only event and no
  // loaderror joins it.
  EXPECT_THAT(takeEventTypes(), ElementsAre("beforeload"));
  // A real failure later is still one.
  web->simulateFailLoad(WebError{-1004, "NSURLErrorDomain", "Could not connect", false});
  // Ignoring the interruption must not leave later failures ignored too.
  EXPECT_THAT(takeEventTypes(), ElementsAre("loaderror"));
}

// With this option the load is not held: the application gets an error first and then the ordinary
// loadstart.
TEST_F(InAppBrowserTest, BeforeloadPostReportsAnErrorAndLetsTheLoadProceed) {
  openInBrowser("https://example.org/", "beforeload=post");
  takeAnswers();
  EXPECT_EQ(navigate("https://example.org/"), NavigationPolicy::Allow);
  const auto answers = takeAnswers();
  ASSERT_EQ(answers.size(), 2u);
  const auto error = messageOf(answers[0]);
  EXPECT_EQ(error.find("type")->asString(), "loaderror");
  // The code is a string in this event, whereas a failed load reports its code as an integer.
  EXPECT_EQ(error.find("code")->asString(), "-1");
  EXPECT_EQ(error.find("message")->asString(), "beforeload doesn't yet support POST requests");
  EXPECT_EQ(messageOf(answers[1]).find("type")->asString(), "loadstart");
  EXPECT_TRUE(logs.contains("beforeload doesn't yet support POST requests"));
}

// Covers two misuses: calling it with no browser open, and calling it without a URL.
TEST_F(InAppBrowserTest, LoadAfterBeforeloadMisuseIsLogged) {
  // One call gives both messages below, so the missing feature does not end the method before it
  // looks for a browser.
  run("loadAfterBeforeload", Array{Value("https://example.org/")});
  EXPECT_TRUE(
      logs.contains("unexpected loadAfterBeforeload called without feature beforeload=get|post"));
  EXPECT_TRUE(logs.contains("Tried to invoke loadAfterBeforeload on IAB after it was closed."));
  openInBrowser("https://example.org/", "beforeload=get");
  run("loadAfterBeforeload", Array{});
  EXPECT_TRUE(logs.contains("loadAfterBeforeload called with nil argument, ignoring."));
  // A call without a URL does not count as approval, and the next navigation is still held.
  EXPECT_TRUE(plugin->waitForBeforeload());
}

// External schemes are cancelled in the browser and passed on; a new window is cancelled too, but
// its URL is loaded in the web view already there.
TEST_F(InAppBrowserTest, ExternalSchemesGoToTheSystemAndNewWindowsStayInTheBrowser) {
  openInBrowser("https://example.org/");
  takeAnswers();
  for (const char* url : {"tel:+15551234", "MAILTO:a@b.c", "sms:1", "geo:0,0", "itms-apps://x"}) {
    EXPECT_EQ(navigateFrom(Origin::UserInMainFrame, url), NavigationPolicy::Cancel) << url;
  }
  // MAILTO is matched in spite of its capitals and passed on unchanged.
  EXPECT_THAT(sim().simApplication().openedURLs(),
              ElementsAre("tel:+15551234", "MAILTO:a@b.c", "sms:1", "geo:0,0", "itms-apps://x"));
  // A URL handed to the system sends the application no loadstart and no loaderror.
  EXPECT_TRUE(takeAnswers().empty());

  // The target frame is left unset, which is how a request for a new window is reported.
  NavigationAction newWindow;
  newWindow.request.url = "https://example.org/popup";
  newWindow.request.mainDocumentURL = newWindow.request.url;
  EXPECT_EQ(browserWebView()->simulateNavigation(newWindow, false), NavigationPolicy::Cancel);
  EXPECT_EQ(browserWebView()->loads().back().url, "https://example.org/popup");
  // The count can be 1 because the fixture's engine makes no web view of its own.
  EXPECT_EQ(sim().webViews().size(), 1u);  // no second web view
}

// Three kinds of body arrive on one channel: answers to injections, bodies that are dropped, and
// the page's own messages.
TEST_F(InAppBrowserTest, InjectionAnswersAndPageMessages) {
  openInBrowser("https://example.org/");
  takeAnswers();
  const auto webView = browserWebView();
  // Each case answers an injection of its own, under the id the browser page was given.
  struct Case {
    const char* callbackId;
    std::optional<Value> data;  // none: no "d"
    unsigned status;
    const char* message;
  };
  // "d" has to be JSON text for an array. A missing or null "d" counts as an empty array; an
  // object and a cut-off bracket are both JSON exceptions.
  const Case cases[] = {
      {"InAppBrowser7", Value("[2]"), ODLCommandStatus_OK, "[2]"},
      {"InAppBrowser1234567890", std::nullopt, ODLCommandStatus_OK, "[]"},
      {"InAppBrowser8", Value(), ODLCommandStatus_OK, "[]"},
      {"InAppBrowser9", Value("{\"a\":1}"), ODLCommandStatus_JSON_EXCEPTION, nullptr},
      {"InAppBrowser10", Value("["), ODLCommandStatus_JSON_EXCEPTION, nullptr},
  };
  for (const auto& c : cases) {
    // The injection has to run first, since it creates the id that the body must carry.
    Dictionary body{{"id", Value(injectionId(c.callbackId))}};
    if (c.data) body.set("d", *c.data);
    // True says that the channel exists, not that the body was accepted; the dropped bodies below
    // return true as well.
    EXPECT_TRUE(webView->postScriptMessage("ondrel_iab", Value(body)));
    const auto answers = takeAnswers();
    ASSERT_EQ(answers.size(), 1u) << c.callbackId;
    EXPECT_EQ(answers[0].result->status(), c.status) << c.callbackId;
    EXPECT_EQ(answers[0].callbackId, std::optional<std::string>(c.callbackId));
    if (c.message) {
      EXPECT_EQ(toJson(*answers[0].result->message()), c.message) << c.callbackId;
      EXPECT_FALSE(answers[0].result->keepCallback()) << c.callbackId;
    }
  }

  // Bodies that answer nothing.
  struct Dropped {
    Value body;
    const char* log;
  };
  // The first two ids are strings that were given to no injection, the third is a number and the
  // fourth is missing. The last two bodies are not dictionaries; for them no log line is checked,
  // just that no answer comes.
  const Dropped dropped[] = {
      {Value(Dictionary{{"id", Value("InAppBrowser12345678901")}, {"d", Value("[1]")}}),
       "InAppBrowser callback called with invalid callbackId: InAppBrowser12345678901"},
      {Value(Dictionary{{"id", Value("File3")}}),
       "InAppBrowser callback called with invalid callbackId: File3"},
      {Value(Dictionary{{"id", Value(3)}}),
       "InAppBrowser callback called with missing or non-string callback id"},
      {Value(Dictionary{{"d", Value("[1]")}}),
       "InAppBrowser callback called with missing or non-string callback id"},
      {Value("not json"), nullptr},
      {Value(12), nullptr},
  };
  for (const auto& d : dropped) {
    // Two rows expect the same message, so the log is emptied to make sure that each row produced
    // its own.
    logs.clear();
    EXPECT_TRUE(webView->postScriptMessage("ondrel_iab", d.body));
    const std::string label = toJson(d.body).value_or("?");
    EXPECT_TRUE(takeAnswers().empty()) << label;
    if (d.log) {
      EXPECT_TRUE(logs.contains(d.log)) << label;
    }
  }
  // The page's own message became a "message" event.
  webView->postScriptMessage("ondrel_iab", Value("[true]"));
  const auto event = takeAnswers();
  ASSERT_EQ(event.size(), 1u);
  // The page posts JSON text and the event carries the parsed value, so "[true]" arrives as an
  // array. The text "not json" above could not be parsed and gave no event.
  EXPECT_EQ(toJson(Value(messageOf(event[0]))), R"({"type":"message","data":[true]})");
  // This event goes out on the callback of open, which later events still need, whereas an
  // injection's answer ends its callback.
  EXPECT_TRUE(event[0].result->keepCallback());
}

// Compares the scripts as text, since the simulated web view records them and the quoting is what
// matters here.
TEST_F(InAppBrowserTest, InjectionsWrapTheSourceAsAStringLiteral) {
  openInBrowser("https://example.org/");
  const auto webView = browserWebView();
  const std::string id = injectionId("InAppBrowser5");
  // A reference to the web view's own list, so back() further down sees each newly evaluated
  // script.
  const auto& scripts = webView->evaluatedScripts();
  // The first script sets up the function that posts to the channel; the second is the injection
  // that calls it.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("w.webkit.messageHandlers.ondrel_iab.postMessage({d:d, id:id})"),
            std::string::npos);
  // The source is passed to eval as a string, and its result is wrapped in an array before it is
  // turned into JSON. For 1+1 the page would send "[2]", which meets the rule that "d" is an
  // array.
  EXPECT_EQ(scripts[1], "_odlMessageHandler(\"" + id + "\",JSON.stringify([eval(\"1+1\")]));");

  run("injectScriptCode", Array{Value("a'\"\n</script>")}, std::nullopt);
  EXPECT_EQ(scripts.back(), "a'\"\n</script>");  // without a callback: as it came
  // With this callback id the script contains no call to the handler, so no answer is asked for.
  // The quote in the style is escaped inside the literal and cannot end it early.
  run("injectStyleCode", Array{Value("p{color:red}\"")}, "INVALID");
  EXPECT_EQ(scripts.back(),
            "(function(d) { var c = d.createElement('style'); c.innerHTML = "
            "\"p{color:red}\\\"\"; d.body.appendChild(c); })(document)");
  // For a file the answer is sent from onload, once the style sheet has arrived, and not when the
  // script is evaluated.
  run("injectStyleFile", Array{Value("https://e.org/s.css")}, "InAppBrowser6");
  EXPECT_NE(scripts.back().find("c.href = \"https://e.org/s.css\"; c.onload = function() { "
                                "_odlMessageHandler(\""),
            std::string::npos);
  // The application's callback id must not reach the page; it gets the generated id instead.
  EXPECT_EQ(scripts.back().find("InAppBrowser6"), std::string::npos);
  run("injectScriptFile", Array{Value("https://e.org/s.js")}, std::nullopt);
  EXPECT_NE(scripts.back().find("c.src = \"https://e.org/s.js\"; d.body"), std::string::npos);

  // An evaluation error is logged with the script.
  webView->setManualEvaluationCompletion(true);
  // Completion is in the test's hands from here on, so it can supply the error itself. The log
  // line ends with the source that failed.
  run("injectScriptCode", Array{Value("boom(")}, std::nullopt);
  webView->completeEvaluation(Value());
  webView->completeEvaluation(Value(), WebError{1, "WKErrorDomain", "SyntaxError"});
  EXPECT_TRUE(logs.contains("evaluateJavaScript error : SyntaxError : boom("));
}

// The second close finds no browser, so it adds a log line but no further exit event.
TEST_F(InAppBrowserTest, CloseSendsExitOnceAndASecondCloseOnlyLogs) {
  openInBrowser("https://example.org/");
  takeAnswers();
  run("close");
  run("close");
  EXPECT_THAT(takeEventTypes(), ElementsAre("exit"));
  EXPECT_EQ(plugin->inAppBrowserViewController(), nullptr);
  EXPECT_FALSE(plugin->callbackId());
  EXPECT_EQ(plugin->tmpWindow(), nullptr);
  // The fixture still returns the closed window, which makes this check possible after the plugin
  // has let go of it.
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(logs.count("IAB.close() called but it was already closed."), 1u);
  // With the browser gone, show and hide do nothing but log; neither opens it again.
  run("show");
  run("hide");
  EXPECT_TRUE(logs.contains("Tried to show IAB after it was closed."));
  EXPECT_TRUE(logs.contains("Tried to hide IAB after it was closed."));
}

// However the browser ends, the application must get one exit and the plugin must be ready to open
// again, which the next pass of the loop relies on.
TEST_F(InAppBrowserTest, EveryWayOfEndingTheBrowserSendsOneExit) {
  struct Way {
    const char* name;
    std::function<void(InAppBrowserTest&)> end;
    const char* features;
  };
  // The endings take the fixture as a parameter because the table is built before any browser is
  // open. Item 0 of the toolbar is the close button when no features are given.
  const Way ways[] = {
      {"the user closes the window", [](InAppBrowserTest& t) { t.window()->userCloses(); }, ""},
      {"the close button", [](InAppBrowserTest& t) { t.toolbar().press(0); }, ""},
      {"close of a hidden browser", [](InAppBrowserTest& t) { t.run("close"); }, "hidden=yes"},
      {"a new page in the app's web view", [](InAppBrowserTest& t) { t.plugin->onReset(); }, ""},
  };
  for (const auto& way : ways) {
    openInBrowser("https://example.org/", way.features);
    // Removes the answer to open, so that exit is all that may remain.
    takeAnswers();
    way.end(*this);
    // Needed for the endings that do not go through run and leave their posted work waiting.
    loop().runUntilIdle();
    EXPECT_THAT(takeEventTypes(), ElementsAre("exit")) << way.name;
    EXPECT_EQ(plugin->inAppBrowserViewController(), nullptr) << way.name;
  }
}

TEST_F(InAppBrowserTest, HideAndShowKeepThePage) {
  openInBrowser("https://example.org/", "hidden=yes");
  EXPECT_TRUE(views->windows().empty());  // loaded without showing
  // Kept to compare with the web view after the browser was shown, hidden and shown again.
  const auto webView = browserWebView();
  run("show");
  ASSERT_TRUE(window());
  EXPECT_TRUE(window()->isVisible());
  run("show");  // already on screen: brought to the front, not presented a second time
  EXPECT_EQ(views->windows().size(), 1u);
  run("hide");
  EXPECT_FALSE(views->windows()[0]->isVisible());
  // The plugin drops its window on hide but keeps the controller, which is why the page survives.
  EXPECT_EQ(plugin->tmpWindow(), nullptr);
  run("show");
  // The same object as at the start, so showing the browser did not build a new web view.
  EXPECT_EQ(browserWebView(), webView);
  EXPECT_TRUE(window()->isVisible());
  // Hiding and showing send nothing to the application, and hide in particular does not count as
  // an exit.
  EXPECT_THAT(takeEventTypes(), ElementsAre("(no event)"));  // only open's own answer
}

// Goes from the narrowest option to the widest: session cookies, all cookies, then all website
// data.
TEST_F(InAppBrowserTest, ClearsWebsiteDataAndCookiesBeforeOpening) {
  // A reference to the store's own list, so the assignment below fills the store and later checks
  // see what the plugin removed.
  auto& cookies = sim().simDataStore().cookies();
  cookies = {Cookie{"session", "1", "example.org", "/", true},
             Cookie{"kept", "2", "example.org", "/", false}};
  openInBrowser("https://example.org/", "clearsessioncache=yes");
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "kept");
  // Clearing the session cookies must not go through the removal of all data, which would have
  // taken the other cookie too.
  EXPECT_EQ(sim().simDataStore().removeAllCount(), 0u);
  openInBrowser("https://example.org/", "clearcache=yes");
  EXPECT_TRUE(cookies.empty());
  openInBrowser("https://example.org/", "cleardata=yes");
  // Counts one removal over all three opens, so clearcache=yes did not cause one either.
  EXPECT_EQ(sim().simDataStore().removeAllCount(), 1u);
  EXPECT_TRUE(logs.contains("Removed all WKWebView data"));
}

}  // namespace
}  // namespace odl::test
