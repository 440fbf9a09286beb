// The web view contract's test bodies (see WebViewContract.h), the same on every backend.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "contract/WebViewContract.h"

namespace odl::contract {

// ---- Recorders ----

namespace {

// Built member by member: GCC's -O2 flow analysis reports a brace-initialised temporary with a
// defaulted NavigationAction as "maybe uninitialized".
NavigationEvent navigationEvent(NavigationEvent::Kind kind, std::string url,
                                std::optional<WebError> error = std::nullopt) {
  NavigationEvent event;
  event.kind = kind;
  event.url = std::move(url);
  event.error = std::move(error);
  return event;
}

}  // namespace

void RecordingNavigationDelegate::decidePolicyForNavigationAction(
    WebView& webView, const NavigationAction& action,
    std::function<void(NavigationPolicy)> decide) {
  auto event = navigationEvent(NavigationEvent::Kind::Decision, webView.url());
  event.action = action;
  events.push_back(std::move(event));
  decide(NavigationPolicy::Allow);
}

void RecordingNavigationDelegate::didStartProvisionalNavigation(WebView& webView) {
  events.push_back(navigationEvent(NavigationEvent::Kind::Start, webView.url()));
}

void RecordingNavigationDelegate::didFinishNavigation(WebView& webView) {
  events.push_back(navigationEvent(NavigationEvent::Kind::Finish, webView.url()));
}

void RecordingNavigationDelegate::didFailProvisionalNavigation(WebView& webView,
                                                               const WebError& error) {
  events.push_back(navigationEvent(NavigationEvent::Kind::Fail, webView.url(), error));
}

void RecordingNavigationDelegate::didFailNavigation(WebView& webView, const WebError& error) {
  events.push_back(navigationEvent(NavigationEvent::Kind::Fail, webView.url(), error));
}

std::optional<NavigationAction> RecordingNavigationDelegate::decisionFor(
    const std::string& url) const {
  for (const auto& event : events) {
    if (event.kind == NavigationEvent::Kind::Decision && event.action.request.url == url) {
      return event.action;
    }
  }
  return std::nullopt;
}

bool RecordingNavigationDelegate::startedWith(const std::string& url) const {
  return std::any_of(events.begin(), events.end(), [&](const NavigationEvent& event) {
    return event.kind == NavigationEvent::Kind::Start && event.url == url;
  });
}

bool RecordingNavigationDelegate::finishedWith(const std::string& url) const {
  return std::any_of(events.begin(), events.end(), [&](const NavigationEvent& event) {
    return event.kind == NavigationEvent::Kind::Finish && event.url == url;
  });
}

std::vector<WebError> RecordingNavigationDelegate::failures() const {
  std::vector<WebError> found;
  for (const auto& event : events) {
    if (event.kind == NavigationEvent::Kind::Fail) found.push_back(*event.error);
  }
  return found;
}

void RecordingSchemeHandler::startURLSchemeTask(WebView&,
                                                const std::shared_ptr<URLSchemeTask>& task) {
  const URLRequest& request = task->request();
  requests.push_back(request);
  const std::string path = request.url.substr(request.url.find('/', sizeof("contract-app://")));
  if (path == "/hang") {
    hanging.push_back(task);
    return;
  }
  URLResponse response;
  response.url = request.url;
  std::string body;
  if (path == "/page") {
    response.headerFields = {{"Content-Type", "text/html"}};
    body = "<!DOCTYPE html><html><body>contract</body></html>";
  } else {
    // The file's bytes 2 to 5, as for a range request; the status and a header of our own
    // show what reaches the page.
    response.statusCode = 206;
    response.headerFields = {{"Content-Type", "text/plain"}, {"X-Contract", "yes"}};
    body = std::string(kFileBody).substr(2, 4);
  }
  task->didReceiveResponse(response);
  task->didReceiveData(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  task->didFinish();
}

void RecordingSchemeHandler::stopURLSchemeTask(WebView&,
                                               const std::shared_ptr<URLSchemeTask>& task) {
  stopped.push_back(task->request().url);
}

namespace {

// ---- The suite ----

class WebViewContractTest : public ::testing::Test {
 protected:
  WebViewContractTest()
      : driver(makeContractDriver()),
        delegate(std::make_shared<RecordingNavigationDelegate>()),
        handler(std::make_shared<RecordingSchemeHandler>()),
        webView(driver->makeWebView(delegate, handler)) {
    webView->setUIDelegate(uiDelegate);
  }

  // Loads a page of the suite and waits until it shows.
  void show(const std::string& path) {
    driver->load(*webView, driver->url(path));
    ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(driver->url(path)); }))
        << path;
    delegate->events.clear();
  }
  bool waitForDecision(const std::string& url) {
    return driver->waitUntil([&] { return delegate->decisionFor(url).has_value(); });
  }

  std::unique_ptr<ContractDriver> driver;
  std::shared_ptr<RecordingNavigationDelegate> delegate;
  std::shared_ptr<RecordingSchemeHandler> handler;
  std::shared_ptr<WebView> webView;
  std::shared_ptr<RecordingUIDelegate> uiDelegate = std::make_shared<RecordingUIDelegate>();
};

TEST_F(WebViewContractTest, ALoadTheHostStartsIsTheMainFramesWithoutAGesture) {
  const std::string url = driver->url("/plain/a");
  driver->load(*webView, url);
  ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(url); }));
  const auto action = delegate->decisionFor(url);
  ASSERT_TRUE(action);
  EXPECT_EQ(action->targetFrameIsMain, std::optional<bool>(true));
  EXPECT_EQ(action->request.mainDocumentURL, url);
  EXPECT_FALSE(action->isUserGesture);
  EXPECT_TRUE(delegate->startedWith(url));
}

TEST_F(WebViewContractTest, ALinkTheUserClicksIsTheMainFramesWithAGesture) {
  show("/link?to=/plain/b");
  const std::string target = driver->url("/plain/b");
  driver->userClicksTheLink(*webView);
  ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(target); }));
  const auto action = delegate->decisionFor(target);
  ASSERT_TRUE(action);
  EXPECT_EQ(action->targetFrameIsMain, std::optional<bool>(true));
  EXPECT_EQ(action->request.mainDocumentURL, target);
  EXPECT_TRUE(action->isUserGesture);
  EXPECT_EQ(action->navigationType, NavigationTypeLinkActivated);
  EXPECT_TRUE(delegate->startedWith(target));
}

// The page moves its main frame on its own, or script the host evaluates (a plugin's
// answer) does: no gesture. The decision cannot place it in a frame (WebKitGTK reports no
// frame): it is reported as a frame's navigation whose main document is the page shown.
// Then it starts, which only the main frame's loads do, with url() the new URL.
TEST_F(WebViewContractTest, ThePagesOwnNavigationsHaveNoGestureAndShowTheirFrameByStarting) {
  struct Case {
    const char* page;  // shown first
    bool hostScript;   // the host's script moves it
  };
  const Case cases[] = {
      {"/meta?to=/plain/c", false}, {"/script?to=/plain/c", false}, {"/plain/a", true}};
  const std::string target = driver->url("/plain/c");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string page = driver->url(c.page);
    driver->load(*webView, page);
    if (c.hostScript) {
      ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(page); }));
      driver->hostScriptNavigates(*webView, target);
    }
    ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(target); }));
    const auto action = delegate->decisionFor(target);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->targetFrameIsMain, std::optional<bool>(false));
    EXPECT_EQ(action->request.mainDocumentURL, page);
    EXPECT_FALSE(action->isUserGesture);
    EXPECT_EQ(action->navigationType, NavigationTypeOther);
    EXPECT_TRUE(delegate->startedWith(target));
    delegate->events.clear();
  }
}

TEST_F(WebViewContractTest, AServerRedirectContinuesTheMainFramesLoad) {
  const std::string page = driver->url("/redirect?to=/plain/d");
  const std::string target = driver->url("/plain/d");
  driver->load(*webView, page);
  ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(target); }));
  const auto action = delegate->decisionFor(target);
  ASSERT_TRUE(action);
  EXPECT_EQ(action->targetFrameIsMain, std::optional<bool>(true));
  EXPECT_EQ(action->request.mainDocumentURL, target);
  EXPECT_FALSE(action->isUserGesture);
  EXPECT_TRUE(delegate->startedWith(page));
  EXPECT_FALSE(delegate->startedWith(target));
}

// An iframe, the page's or one the host's script adds: never the main frame's, never a
// gesture, and it never starts a load of the web view.
TEST_F(WebViewContractTest, IframesAreNeverTheMainFramesAndHaveNoGesture) {
  const std::string page = driver->url("/iframe?src=/plain/e");
  const std::string framed = driver->url("/plain/e");
  driver->load(*webView, page);
  ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(page); }));
  ASSERT_TRUE(waitForDecision(framed));
  const std::string added = driver->url("/plain/f");
  driver->hostScriptAddsIframe(*webView, added);
  ASSERT_TRUE(waitForDecision(added));
  for (const auto& url : {framed, added}) {
    SCOPED_TRACE(url);
    const auto action = delegate->decisionFor(url);
    EXPECT_EQ(action->targetFrameIsMain, std::optional<bool>(false));
    EXPECT_EQ(action->request.mainDocumentURL, page);
    EXPECT_FALSE(action->isUserGesture);
    EXPECT_FALSE(delegate->startedWith(url));
  }
}

// A link the user clicks inside an iframe: a gesture, a link activation, and still the
// iframe's navigation, never the main frame's (a sub-frame must never open anything
// outside); it never starts a load of the web view.
TEST_F(WebViewContractTest, ALinkTheUserClicksInAnIframeIsTheIframes) {
  show("/framedlink?to=/plain/h");
  const std::string page = driver->url("/framedlink?to=/plain/h");
  const std::string target = driver->url("/plain/h");
  driver->userClicksTheLinkInTheIframe(*webView);
  ASSERT_TRUE(waitForDecision(target));
  const auto action = delegate->decisionFor(target);
  EXPECT_EQ(action->targetFrameIsMain, std::optional<bool>(false));
  EXPECT_EQ(action->request.mainDocumentURL, page);
  EXPECT_TRUE(action->isUserGesture);
  EXPECT_EQ(action->navigationType, NavigationTypeLinkActivated);
  EXPECT_FALSE(delegate->startedWith(target));
}

// window.open asks the UI delegate for a web view: a new-window request (no target frame),
// without a gesture when the host's script opens it.
TEST_F(WebViewContractTest, AWindowTheHostsScriptOpensIsANewWindowRequestWithoutAGesture) {
  show("/plain/a");
  const std::string url = driver->url("/plain/g");
  driver->hostScriptOpensWindow(*webView, url);
  ASSERT_TRUE(driver->waitUntil([&] { return !uiDelegate->newWindows.empty(); }));
  const NavigationAction& action = uiDelegate->newWindows.front();
  EXPECT_EQ(action.request.url, url);
  EXPECT_FALSE(action.targetFrameIsMain.has_value());
  EXPECT_FALSE(action.isUserGesture);
}

TEST_F(WebViewContractTest, ALoadReplacedByANewerOneIsACancellationNotAFailure) {
  show("/plain/a");
  driver->load(*webView, driver->url("/slow"));
  ASSERT_TRUE(waitForDecision(driver->url("/slow")));
  const std::string next = driver->url("/plain/h");
  driver->load(*webView, next);
  ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(next); }));
  for (const auto& failure : delegate->failures()) {
    EXPECT_TRUE(failure.isCancellation) << failure.code << " " << failure.localizedDescription;
  }
}

// A port on the loopback interface that nothing listens on.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Load failures carry the platform's URL error codes, as every other part of the host does.
TEST_F(WebViewContractTest, LoadFailuresCarryThePlatformsCodes) {
  const struct {
    std::string url;
    long code;
    const char* domain;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", -1004, "NSURLErrorDomain"},
      {"http://nonexistent.invalid/", -1003, "NSURLErrorDomain"},
      {"http://127.0.0.1:1/", 103, "WebKitErrorDomain"},  // a restricted port
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    delegate->events.clear();
    driver->load(*webView, c.url);
    ASSERT_TRUE(driver->waitUntil([&] { return !delegate->failures().empty(); }));
    const WebError failure = delegate->failures().front();
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.domain, c.domain);
    EXPECT_FALSE(failure.isCancellation);
    EXPECT_FALSE(delegate->finishedWith("about:blank"));
  }
}

// A scheme task: the page's request headers (a range) reach the handler, the status and
// header fields the handler answers reach the page, and a request the page abandons is
// stopped.
TEST_F(WebViewContractTest, SchemeTasksCarryHeadersBothWaysAndStop) {
  const std::string page = std::string(RecordingSchemeHandler::kScheme) + "://contract/page";
  driver->load(*webView, page);
  ASSERT_TRUE(driver->waitUntil([&] { return delegate->finishedWith(page); }));
  const std::string file = std::string(RecordingSchemeHandler::kScheme) + "://contract/file";
  const auto read = driver->pageFetches(*webView, file, {{"Range", "bytes=2-5"}});
  EXPECT_EQ(read, std::optional<std::string>("206 yes 2345"));
  const auto request = std::find_if(handler->requests.begin(), handler->requests.end(),
                                    [&](const URLRequest& r) { return r.url == file; });
  ASSERT_NE(request, handler->requests.end());
  std::optional<std::string> range;
  for (const auto& [name, value] : request->headers) {
    if (name == "Range" || name == "range") range = value;
  }
  EXPECT_EQ(range, std::optional<std::string>("bytes=2-5"));

  const std::string hang = std::string(RecordingSchemeHandler::kScheme) + "://contract/hang";
  driver->pageStartsAFetch(*webView, hang);
  ASSERT_TRUE(driver->waitUntil([&] { return !handler->hanging.empty(); }));
  driver->pageAbandonsItsFetch(*webView);
  EXPECT_TRUE(driver->waitUntil([&] {
    return std::find(handler->stopped.begin(), handler->stopped.end(), hang) !=
           handler->stopped.end();
  }));
}

}  // namespace
}  // namespace odl::contract
