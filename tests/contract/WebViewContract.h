#pragma once
// The web view platform as a contract: what a backend reports about a navigation (the
// frame, the main document's URL, the user gesture, the type), when a load starts, a
// cancellation, a load failure and its code, and what a scheme task carries both ways. One
// set of test bodies (WebViewContractTests.cpp) runs on the simulated backend (in
// unit_platform) and in real WebKit under Xvfb (contract_desktop, run by the e2e test
// "contract"), so that the simulated platform promises nothing WebKit does not do. Each
// program provides its backend's driver through makeContractDriver().

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WebView.h"

namespace odl::contract {

// What a navigation delegate saw, in order.
struct NavigationEvent {
  enum class Kind { Decision, Start, Finish, Fail };
  Kind kind;
  NavigationAction action;        // decisions
  std::string url;                // the web view's url() when the event came
  std::optional<WebError> error;  // failures
};

class RecordingNavigationDelegate : public WebViewNavigationDelegate {
 public:
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       std::function<void(NavigationPolicy)> decide) override;
  void didStartProvisionalNavigation(WebView& webView) override;
  void didFinishNavigation(WebView& webView) override;
  void didFailProvisionalNavigation(WebView& webView, const WebError& error) override;
  void didFailNavigation(WebView& webView, const WebError& error) override;

  // The decision about `url`, if one was asked.
  std::optional<NavigationAction> decisionFor(const std::string& url) const;
  bool startedWith(const std::string& url) const;
  bool finishedWith(const std::string& url) const;
  std::vector<WebError> failures() const;

  std::vector<NavigationEvent> events;
};

// A UI delegate that keeps the new-window requests and makes no window.
class RecordingUIDelegate : public WebViewUIDelegate {
 public:
  void runJavaScriptAlertPanel(WebView&, const std::string&, std::function<void()> done) override {
    done();
  }
  void runJavaScriptConfirmPanel(WebView&, const std::string&,
                                 std::function<void(bool)> done) override {
    done(false);
  }
  void runJavaScriptTextInputPanel(WebView&, const std::string&, const std::string&,
                                   std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  std::shared_ptr<WebView> createWebView(WebView&, const WebViewConfiguration&,
                                         const NavigationAction& action,
                                         const WindowFeatures&) override {
    newWindows.push_back(action);
    return nullptr;
  }

  std::vector<NavigationAction> newWindows;
};

// A scheme handler for the suite's own scheme: serves a page and a file, keeps every request
// it was given, answers "/hang" never, and records stops.
class RecordingSchemeHandler : public URLSchemeHandler {
 public:
  static constexpr const char* kScheme = "contract-app";
  static constexpr const char* kFileBody = "0123456789";

  void startURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) override;
  void stopURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) override;

  std::vector<URLRequest> requests;
  std::vector<std::string> stopped;  // URLs of the stopped tasks
  std::vector<std::shared_ptr<URLSchemeTask>> hanging;
};

// What a backend must play for the suite. Pages are named by path on the driver's origin
// (url()): "/plain/NAME" a page; "/link?to=PATH" a page whose one link, covering it, goes to
// PATH; "/meta?to=PATH" a meta refresh to PATH; "/script?to=PATH" a script redirect
// (location.replace) to PATH; "/iframe?src=PATH" a page with an iframe; "/redirect?to=PATH"
// an HTTP redirect; "/slow" a page that answers only after a while.
class ContractDriver {
 public:
  virtual ~ContractDriver() = default;
  // The absolute URL of a page of the suite.
  virtual std::string url(const std::string& path) const = 0;
  // A web view reporting to `delegate`, serving the suite's scheme with `handler`.
  virtual std::shared_ptr<WebView> makeWebView(
      const std::shared_ptr<WebViewNavigationDelegate>& delegate,
      const std::shared_ptr<URLSchemeHandler>& handler) = 0;
  // Runs the main loop until `done` holds; false when it does not within the deadline.
  virtual bool waitUntil(const std::function<bool()>& done) = 0;

  // The host loads an absolute URL (loadRequest).
  virtual void load(WebView& webView, const std::string& absoluteURL) = 0;
  // The user clicks the link of the "/link" page shown.
  virtual void userClicksTheLink(WebView& webView) = 0;
  // The user clicks the link that covers the page shown (/link) inside its iframe
  // (/framedlink).
  virtual void userClicksTheLinkInTheIframe(WebView& webView) = 0;
  // Script the host evaluates (as a plugin's answer is) moves the page to `absoluteURL`,
  // adds an iframe showing it, or opens a window on it.
  virtual void hostScriptNavigates(WebView& webView, const std::string& absoluteURL) = 0;
  virtual void hostScriptAddsIframe(WebView& webView, const std::string& absoluteURL) = 0;
  virtual void hostScriptOpensWindow(WebView& webView, const std::string& absoluteURL) = 0;
  // The page shown fetches `absoluteURL` with `headers`; the status, the "X-Contract"
  // header and the body the page read, as "STATUS HEADER BODY".
  virtual std::optional<std::string> pageFetches(
      WebView& webView, const std::string& absoluteURL,
      const std::map<std::string, std::string>& headers) = 0;
  // The page starts a fetch of `absoluteURL`, and later abandons it.
  virtual void pageStartsAFetch(WebView& webView, const std::string& absoluteURL) = 0;
  virtual void pageAbandonsItsFetch(WebView& webView) = 0;
};

std::unique_ptr<ContractDriver> makeContractDriver();

}  // namespace odl::contract
