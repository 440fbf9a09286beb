/*
 * Exercises the simulated web view and the platform around it: script evaluation, script messages,
 * navigation, loads, scheme handlers, installation, URL opening and stored website data. The tests
 * play the part of the web engine through the simulate and post methods, then check what was
 * recorded and which callbacks ran. Delegate and message handler calls happen inside the call that
 * triggers them. Evaluation results, answers to opened URLs and data store results arrive through
 * the test loop, so a test runs the loop before it checks them, unless it completes evaluations by
 * hand.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

// What one evaluation completion was given, copied because the callback's arguments are
// references.
struct Evaluation {
  Value result;
  std::optional<WebError> error;
};

class SimWebViewTest : public test::SimTest {
 protected:
  // The platform hands out the general web view type. The static cast relies on the simulated
  // platform creating SimWebView objects and checks nothing at run time; a null result stays null.
  std::shared_ptr<SimWebView> makeWebView(WebViewConfiguration configuration = {}) {
    auto view = sim().createWebView({0, 0, 320, 480}, configuration);
    return std::static_pointer_cast<SimWebView>(view);
  }
  // The returned callback holds a reference to the vector, so the vector must outlive each loop
  // turn that may still complete an evaluation.
  WebView::EvaluationCompletion recordInto(std::vector<Evaluation>& evaluations) {
    return [&evaluations](const Value& result, const std::optional<WebError>& error) {
      evaluations.push_back({result, error});
    };
  }
};

// Plugins reach a web view's scroll view through any view: other views have none.
TEST_F(SimWebViewTest, OnlyWebViewsHaveAScrollView) {
  const auto webView = makeWebView();
  // scrollView accepts whatever view the caller holds and answers null for a plain view and for a
  // null pointer. The object it finds is the web view's own, not a copy, so turning scrolling off
  // through it shows on the web view.
  ScrollView* scroll = scrollView(webView.get());
  ASSERT_EQ(scroll, &webView->scrollView());
  scroll->setScrollEnabled(false);
  EXPECT_FALSE(webView->scrollView().isScrollEnabled());
  EXPECT_EQ(scrollView(sim().createView({0, 0, 10, 10}).get()), nullptr);
  EXPECT_EQ(scrollView(nullptr), nullptr);
}

TEST_F(SimWebViewTest, EvaluationCompletesOnALaterTurnWithNull) {
  const auto webView = makeWebView();
  std::vector<Evaluation> done;
  webView->evaluateJavaScript("1 + 1", recordInto(done));
  // The script is recorded during the call, before its completion runs. Nothing computes the sum:
  // without a responder the result is null and there is no error.
  EXPECT_EQ(webView->evaluatedScripts(), (std::vector<std::string>{"1 + 1"}));
  EXPECT_TRUE(done.empty());
  // A single turn is enough to deliver the result, but it never arrives inside evaluateJavaScript
  // itself.
  loop().runOneTurn();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].result.isNull());
  EXPECT_FALSE(done[0].error);
}

TEST_F(SimWebViewTest, ResponderChoosesEachResult) {
  const auto webView = makeWebView();
  // The responder takes the place of a script engine and makes a result out of the script text, so
  // "a" gives "a!".
  webView->setEvaluationResponder([](const std::string& script) { return Value(script + "!"); });
  std::vector<Evaluation> done;
  webView->evaluateJavaScript("a", recordInto(done));
  webView->evaluateJavaScript("b", recordInto(done));
  // An empty completion is allowed. The script is still recorded, which is why three scripts lead
  // to only two results.
  webView->evaluateJavaScript("no completion", {});
  loop().runUntilIdle();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].result, Value("a!"));
  EXPECT_EQ(done[1].result, Value("b!"));
  EXPECT_EQ(webView->evaluatedScripts().size(), 3u);
}

TEST_F(SimWebViewTest, ManualEvaluationsWaitAndCompleteOldestFirst) {
  const auto webView = makeWebView();
  webView->setManualEvaluationCompletion(true);
  std::vector<Evaluation> done;
  webView->evaluateJavaScript("first", recordInto(done));
  webView->evaluateJavaScript("second", recordInto(done));
  // Draining the loop must leave both evaluations pending, since the test alone now decides when
  // and how each one ends.
  loop().runUntilIdle();
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(webView->pendingEvaluationCount(), 2u);

  webView->completeEvaluation(Value(1));
  // Each call takes the oldest pending evaluation, so 1 went to "first" and this error goes to
  // "second".
  webView->completeEvaluation(Value(),
                              WebError{4, "WKErrorDomain", "A JavaScript exception occurred"});
  webView->completeEvaluation(Value(3));  // nothing pending: ignored
  // The third call must not reach a callback again, so the count stays at two.
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].result, Value(1));
  ASSERT_TRUE(done[1].error);
  EXPECT_EQ(done[1].error->code, 4);
}

TEST_F(SimWebViewTest, EvaluationOfAWebViewThatWentAwayCompletesWithAnError) {
  std::vector<Evaluation> done;
  {
    // Made directly instead of through the platform, so that the end of this scope destroys the
    // web view while its evaluation is still waiting for the loop.
    auto webView = std::make_shared<SimWebView>(Rect{}, WebViewConfiguration{});
    webView->evaluateJavaScript("x", recordInto(done));
  }
  loop().runUntilIdle();
  // The completion is owed even though the view is gone: a caller waiting for a result would
  // otherwise wait for good. It runs once, with an error in place of a result.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].error);
}

class RecordingMessageHandler : public ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(const ScriptMessage& message) override {
    // Copies the message, so a test can look at it after the call that delivered it has returned.
    received.push_back(message);
  }
  std::vector<ScriptMessage> received;
};

TEST_F(SimWebViewTest, ScriptMessagesReachTheHandlerRegisteredUnderTheirName) {
  WebViewConfiguration configuration;
  const auto handler = std::make_shared<RecordingMessageHandler>();
  configuration.userContentController->addScriptMessageHandler(handler, "bridge");
  const auto webView = makeWebView(configuration);

  // The return value tells whether a handler is registered under the name. A message for an
  // unknown name is dropped and does not go to the handler of another name.
  EXPECT_TRUE(webView->postScriptMessage("bridge", Value(Array{Value("cb1"), Value("Echo")})));
  EXPECT_FALSE(webView->postScriptMessage("other", Value("ignored")));
  ASSERT_EQ(handler->received.size(), 1u);
  EXPECT_EQ(handler->received[0].name, "bridge");
  EXPECT_EQ(handler->received[0].body, Value(Array{Value("cb1"), Value("Echo")}));
  EXPECT_TRUE(handler->received[0].isMainFrame);

  // The controller is shared with the configuration: later changes apply.
  configuration.userContentController->removeScriptMessageHandler("bridge");
  EXPECT_FALSE(webView->postScriptMessage("bridge", Value()));
}

// Answers policy questions with its policy field, or keeps the decide callback when deferred is
// set, and writes a line of text for each callback. Keeping them in one list lets a test check
// their order as well as their number. The start, commit and finish lines read the URL from the
// web view during the callback, so they also show which address it reported at that moment.
class ScriptedNavigationDelegate : public WebViewNavigationDelegate {
 public:
  void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                       std::function<void(NavigationPolicy)> decide) override {
    events.push_back("decide " + action.request.url);
    if (deferred) {
      // The navigation stays undecided until the test calls pending itself.
      pending = std::move(decide);
    } else {
      decide(policy);
    }
  }
  void didStartProvisionalNavigation(WebView& webView) override {
    events.push_back("start " + webView.url());
  }
  void didCommitNavigation(WebView& webView) override {
    events.push_back("commit " + webView.url());
  }
  void didFinishNavigation(WebView& webView) override {
    events.push_back("finish " + webView.url());
  }
  void didFailProvisionalNavigation(WebView&, const WebError& e) override {
    events.push_back("fail provisional " + e.localizedDescription);
  }
  void didFailNavigation(WebView&, const WebError& e) override {
    events.push_back("fail " + e.localizedDescription);
  }
  void webContentProcessDidTerminate(WebView&) override { events.push_back("terminated"); }

  NavigationPolicy policy = NavigationPolicy::Allow;
  bool deferred = false;
  std::function<void(NavigationPolicy)> pending;
  std::vector<std::string> events;
};

// Builds the action for a link followed in the main frame, the case in which the web view's own
// URL is expected to change.
NavigationAction linkTo(std::string url) {
  NavigationAction action;
  action.request.url = std::move(url);
  action.navigationType = NavigationTypeLinkActivated;
  action.targetFrameIsMain = true;
  return action;
}

TEST_F(SimWebViewTest, NavigationPlaysStartCommitAndFinishWhenAllowed) {
  const auto webView = makeWebView();
  const auto delegate = std::make_shared<ScriptedNavigationDelegate>();
  webView->setNavigationDelegate(delegate);
  webView->setURL("app://localhost/index.html");

  // The delegate answers at once, so the whole load plays inside this call. The "start" line
  // already carries the new address, which means the URL is set before
  // didStartProvisionalNavigation is called.
  EXPECT_EQ(webView->simulateNavigation(linkTo("app://localhost/next.html")),
            NavigationPolicy::Allow);
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{
                "decide app://localhost/next.html", "start app://localhost/next.html",
                "commit app://localhost/next.html", "finish app://localhost/next.html"}));
  EXPECT_EQ(webView->url(), "app://localhost/next.html");
}

TEST_F(SimWebViewTest, CancelledOrUncommittedNavigationLeavesThePage) {
  const auto webView = makeWebView();
  const auto delegate = std::make_shared<ScriptedNavigationDelegate>();
  webView->setNavigationDelegate(delegate);
  webView->setURL("app://localhost/index.html");

  delegate->policy = NavigationPolicy::Cancel;
  // After a Cancel nothing but the question itself reaches the delegate: no start, no commit and
  // no change of URL.
  EXPECT_EQ(webView->simulateNavigation(linkTo("https://evil.example/")), NavigationPolicy::Cancel);
  delegate->policy = NavigationPolicy::Allow;
  // With commit off, the call returns the delegate's answer without playing the load. A test can
  // thus ask about the policy alone and stay on the same page.
  EXPECT_EQ(webView->simulateNavigation(linkTo("https://ok.example/"), /*commit=*/false),
            NavigationPolicy::Allow);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"decide https://evil.example/",
                                                        "decide https://ok.example/"}));
  EXPECT_EQ(webView->url(), "app://localhost/index.html");
}

TEST_F(SimWebViewTest, DeferredDecisionPlaysTheLoadWhenItArrives) {
  const auto webView = makeWebView();
  const auto delegate = std::make_shared<ScriptedNavigationDelegate>();
  delegate->deferred = true;
  webView->setNavigationDelegate(delegate);

  // The delegate has not answered by the time the call returns, so Cancel is reported for now and
  // the URL stays unset. The return value is therefore not the final decision when a delegate
  // defers.
  EXPECT_EQ(webView->simulateNavigation(linkTo("https://later.example/")),
            NavigationPolicy::Cancel);
  EXPECT_EQ(webView->url(), "");
  ASSERT_TRUE(delegate->pending);
  // The kept callback carries the rest of the navigation. Allow plays the load right here, inside
  // this call, although simulateNavigation returned earlier.
  delegate->pending(NavigationPolicy::Allow);
  EXPECT_EQ(webView->url(), "https://later.example/");
  EXPECT_EQ(delegate->events.back(), "finish https://later.example/");
}

TEST_F(SimWebViewTest, NavigationWithoutDelegateIsAllowed) {
  const auto webView = makeWebView();
  // With nobody to ask, the answer is Allow and the load is played, so the URL changes.
  EXPECT_EQ(webView->simulateNavigation(linkTo("https://a.example/")), NavigationPolicy::Allow);
  EXPECT_EQ(webView->url(), "https://a.example/");
}

TEST_F(SimWebViewTest, LoadResultsAndTerminationReachTheDelegate) {
  const auto webView = makeWebView();
  const auto delegate = std::make_shared<ScriptedNavigationDelegate>();
  webView->setNavigationDelegate(delegate);
  // These calls report an outcome directly. They skip the policy question and the start and commit
  // steps, so the event list holds no such lines.
  webView->simulateFinishLoad("app://localhost/index.html", "Home");
  webView->simulateFailLoad({-1009, "NSURLErrorDomain", "offline"});
  // The flag picks the callback. By default a failure counts as one before the commit and goes to
  // didFailProvisionalNavigation; with false it goes to didFailNavigation, as for a page already
  // committed.
  webView->simulateFailLoad({-999, "NSURLErrorDomain", "cancelled"}, /*provisional=*/false);
  webView->simulateContentProcessTermination();
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"finish app://localhost/index.html",
                                      "fail provisional offline", "fail cancelled", "terminated"}));
  EXPECT_EQ(webView->title(), "Home");
}

TEST_F(SimWebViewTest, LoadsAreRecordedAndSetTheURL) {
  const auto webView = makeWebView();
  URLRequest request;
  request.url = "https://example.com/";
  webView->loadRequest(request);
  EXPECT_EQ(webView->url(), "https://example.com/");
  webView->loadFileURL("file:///app/www/index.html", "file:///app/www/");
  EXPECT_EQ(webView->url(), "file:///app/www/index.html");
  // HTML given as a string has no address of its own. Without a base URL the page counts as
  // about:blank; with one, the base becomes the web view's URL.
  webView->loadHTMLString("<p>hi</p>", std::nullopt);
  EXPECT_EQ(webView->url(), "about:blank");
  webView->loadHTMLString("<p>hi</p>", std::string("app://localhost/"));
  EXPECT_EQ(webView->url(), "app://localhost/");
  webView->reload();

  const auto& loads = webView->loads();
  // The reload is counted separately and adds no fifth entry, so loads() lists only what was asked
  // for explicitly.
  ASSERT_EQ(loads.size(), 4u);
  EXPECT_EQ(loads[0].kind, SimWebView::Load::Kind::Request);
  EXPECT_EQ(loads[1].kind, SimWebView::Load::Kind::File);
  EXPECT_EQ(loads[1].readAccessURL, "file:///app/www/");
  EXPECT_EQ(loads[2].kind, SimWebView::Load::Kind::HTML);
  EXPECT_EQ(loads[2].html, "<p>hi</p>");
  EXPECT_FALSE(loads[2].baseURL);
  EXPECT_EQ(loads[3].baseURL, "app://localhost/");
  EXPECT_EQ(webView->reloadCount(), 1u);
}

// Serves one fixed body and completes the task before startURLSchemeTask returns. The steps must
// come in this order: the response first, then data, then the finish. A test gives each handler a
// different body to learn which of them served a request.
class ServingSchemeHandler : public URLSchemeHandler {
 public:
  explicit ServingSchemeHandler(std::string body) : body_(std::move(body)) {}
  void startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
    URLResponse response;
    response.url = task->request().url;
    task->didReceiveResponse(response);
    // The body goes out as bytes with an explicit length, so it needs no terminator and may be
    // empty.
    task->didReceiveData(reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size());
    task->didFinish();
  }
  // Only counts, as there is nothing left to interrupt once startURLSchemeTask has finished the
  // task.
  void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>&) override { ++stopped; }
  int stopped = 0;

 private:
  std::string body_;
};

TEST_F(SimWebViewTest, SchemeTasksGoToTheConfigurationsHandlerThenTheSharedOne) {
  WebViewConfiguration configuration;
  const auto own = std::make_shared<ServingSchemeHandler>("own");
  configuration.setURLSchemeHandler(own, "app");
  // Both handlers claim the app scheme, so the body that comes back shows that the configuration's
  // handler wins over the shared one.
  sim().registerSharedSchemeHandler("app", std::make_shared<ServingSchemeHandler>("shared app"));
  const auto webView = makeWebView(configuration);
  // Registered after the web view was created: still seen.
  sim().registerSharedSchemeHandler("odlfile", std::make_shared<ServingSchemeHandler>("shared"));
  webView->setURL("app://localhost/index.html");

  const auto ownTask = webView->startSchemeTask("app://localhost/a.js");
  ASSERT_TRUE(ownTask);
  EXPECT_EQ(std::string(ownTask->data().begin(), ownTask->data().end()), "own");
  EXPECT_TRUE(ownTask->finished());
  // The main document is the page the web view is on, not the resource being fetched.
  EXPECT_EQ(ownTask->request().mainDocumentURL, "app://localhost/index.html");
  ASSERT_TRUE(ownTask->response());
  EXPECT_EQ(ownTask->response()->url, "app://localhost/a.js");

  // The configuration has no handler for this scheme, so the lookup falls back to the shared ones.
  const auto sharedTask = webView->startSchemeTask("odlfile://localhost/x.png");
  ASSERT_TRUE(sharedTask);
  EXPECT_EQ(std::string(sharedTask->data().begin(), sharedTask->data().end()), "shared");

  // A scheme that nobody registered and text without a scheme both give null, so callers must
  // check the task before using it.
  EXPECT_EQ(webView->startSchemeTask("nothing://x"), nullptr);
  EXPECT_EQ(webView->startSchemeTask("no scheme at all"), nullptr);

  // The stop goes to the handler that was given the task, even though that task has already
  // finished.
  webView->stopSchemeTask(ownTask);
  EXPECT_EQ(own->stopped, 1);
}

TEST_F(SimWebViewTest, PlatformRemembersWebViewsAndCanHaveNone) {
  const auto first = makeWebView();
  const auto second = makeWebView();
  EXPECT_EQ(sim().webViews().size(), 2u);
  EXPECT_EQ(sim().lastWebView(), second);
  // Stands for a device on which no web view can be made. Creation then returns null, and the list
  // of web views does not grow.
  sim().setWebViewAvailable(false);
  EXPECT_EQ(sim().createWebView({}, {}), nullptr);
  EXPECT_EQ(sim().webViews().size(), 2u);
}

TEST_F(SimWebViewTest, FatalErrorsAreRecordedAndLogged) {
  LogCapture log;
  // The simulated fatalError returns to its caller, so the test can go on to check the record. The
  // log capture has to exist before this call to see the message.
  platform().fatalError("config.xml parse error line 3 col 7");
  EXPECT_EQ(sim().fatalErrors(), (std::vector<std::string>{"config.xml parse error line 3 col 7"}));
  EXPECT_TRUE(log.contains("config.xml parse error line 3 col 7"));
}

TEST_F(SimWebViewTest, InstallReadsTheBundleAndPlacesTheDirectories) {
  EXPECT_EQ(&platform(), &sim());
  EXPECT_EQ(platform().mainBundle().bundleIdentifier(), "com.example.test");
  EXPECT_EQ(platform().directories().root(), dataRoot());
  // The arguments are name, extension and subdirectory, so this looks for www/index.html in the
  // bundle.
  EXPECT_TRUE(platform().mainBundle().pathForResource("index", "html", "www"));
  // The application folder does not exist, so there is nothing to install and the result is null.
  EXPECT_EQ(SimPlatform::install(app() / "missing", dataRoot()), nullptr);
  EXPECT_EQ(&platform(), &sim());  // a failed install leaves the current platform alone
}

TEST_F(SimWebViewTest, ReinstallReadsTheChangedInfoPlist) {
  writeAppFile(
      "Info.plist",
      "<plist><dict><key>CFBundleIdentifier</key><string>org.other</string></dict></plist>");
  // Installing again reads the folder afresh, which is how the rewritten identifier reaches the
  // bundle.
  reinstall();
  EXPECT_EQ(platform().mainBundle().bundleIdentifier(), "org.other");
  // After the reinstall, sim() has to refer to the new platform and not to the one it replaced.
  EXPECT_EQ(&platform(), &sim());
}

TEST_F(SimWebViewTest, ApplicationRecordsOpenedURLsAndAnswersLater) {
  auto& application = sim().simApplication();
  std::vector<bool> answers;
  application.openURL("tel:123", {}, [&](bool opened) { answers.push_back(opened); });
  // The answer is settled when openURL is called, not when it is delivered. The first call was
  // made before this switch and still answers true, though both answers arrive later in the same
  // run of the loop.
  application.setOpenURLResult(false);
  application.openURL("mailto:a@b.c", {}, [&](bool opened) { answers.push_back(opened); });
  // An empty completion is allowed, and the URL is recorded all the same.
  application.openURL("https://x.example/", {}, {});
  EXPECT_TRUE(answers.empty());
  loop().runUntilIdle();
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  EXPECT_EQ(application.openedURLs(),
            (std::vector<std::string>{"tel:123", "mailto:a@b.c", "https://x.example/"}));
  application.setCanOpenURLs(false);
  EXPECT_FALSE(application.canOpenURL("tel:123"));
}

TEST_F(SimWebViewTest, WebsiteDataStoreRemovesDataAndCookies) {
  auto& store = sim().simDataStore();
  store.cookies() = {{"a", "1", "example.com", "/"}, {"b", "2", "example.com", "/"}};
  std::vector<Cookie> seen;
  store.deleteCookie({"a", "", "example.com", "/"}, {});
  // The three requests take effect in the order they were made. The read therefore sees "b" after
  // "a" was deleted and before everything is removed.
  store.getAllCookies([&](std::vector<Cookie> cookies) { seen = std::move(cookies); });
  bool removed = false;
  store.removeAllWebsiteData([&] { removed = true; });
  loop().runUntilIdle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "b");
  EXPECT_TRUE(removed);
  EXPECT_TRUE(store.cookies().empty());
  EXPECT_EQ(store.removeAllCount(), 1u);
}

}  // namespace
}  // namespace odl
