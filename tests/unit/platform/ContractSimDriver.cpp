// The web view contract (tests/contract) on the simulated backend: the suite's pages are
// played with SimWebView's page helpers, which give each navigation the facts WebKit gives.

#include <memory>
#include <string>
#include <utility>

#include "contract/WebViewContract.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimWebView.h"
#include "support/TestSupport.h"

namespace odl::contract {
namespace {

// Pages of this origin exist only as paths that load() recognizes; nothing is fetched from it.
constexpr const char* kOrigin = "https://contract.test";

constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.example.contract</string>
</dict></plist>)";

// The value of `name` in the URL's query.
std::string queryValue(const std::string& url, const std::string& name) {
  // The text is returned as it stands, without percent-decoding. When no '&' follows, find() gives
  // npos and the length is still larger than what remains, so substr() takes everything to the
  // end: "/meta?to=/b" gives "/b".
  const auto at = url.find(name + "=");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 1;
  return url.substr(start, url.find('&', start) - start);
}

// A URL of another origin gives an empty path, so none of the path comparisons in load() match it.
std::string pathOf(const std::string& url) {
  const auto origin = std::string(kOrigin).size();
  if (url.compare(0, origin, kOrigin) != 0) return {};
  return url.substr(
      origin, url.find('?') == std::string::npos ? std::string::npos : url.find('?') - origin);
}

// Builds an error without the fourth WebError member, which load() sets to true itself for a
// cancelled load.
WebError failure(long code, const char* domain, const char* description) {
  return WebError{code, domain, description};
}

// Plays the part of browser, server and user for the contract suite. load() turns a URL into the
// delegate calls and page actions that its path stands for, and the other methods act on whatever
// page the view then shows. Between calls it remembers just a slow load still waiting and a fetch
// still open.
class SimContractDriver final : public ContractDriver {
 public:
  // Builds a small application in a temporary folder, with "app" for its files and "data" beside
  // it, so that each driver starts from an empty state.
  SimContractDriver() {
    temp_.write("app/Info.plist", kInfoPlist);
    temp_.write("app/config.xml", test::kMinimalConfigXml);
    temp_.write("app/www/index.html", "");
    platform_ = SimPlatform::install(temp_.path() / "app", temp_.path() / "data");
  }
  // Tasks still queued get to run while the platform is whole, and only then is it torn down. The
  // global platform is cleared just when it is still this driver's, so one installed later by
  // somebody else stays in place.
  ~SimContractDriver() override {
    if (!platform_) return;
    platform_->simRunLoop().runUntilIdle();
    platform_->tearDown();
    if (hasPlatform() && &platform() == platform_.get()) setPlatform(nullptr);
  }

  std::string url(const std::string& path) const override { return kOrigin + path; }

  std::shared_ptr<WebView> makeWebView(const std::shared_ptr<WebViewNavigationDelegate>& delegate,
                                       const std::shared_ptr<URLSchemeHandler>& handler) override {
    // The configuration is filled in before the view is made, because the view receives it in its
    // constructor.
    WebViewConfiguration configuration;
    configuration.setURLSchemeHandler(handler, RecordingSchemeHandler::kScheme);
    configuration.javaScriptCanOpenWindowsAutomatically = true;
    auto view = std::make_shared<SimWebView>(Rect{0, 0, 480, 800}, configuration);
    view->setNavigationDelegate(delegate);
    return view;
  }

  // Does not wait in real time: it runs what is ready and asks once. Running until idle leaves the
  // simulated clock where it is, so a condition that needs a later timer yields false.
  bool waitUntil(const std::function<bool()>& done) override {
    platform_->simRunLoop().runUntilIdle();
    return done();
  }

  void load(WebView& webView, const std::string& absoluteURL) override {
    // The cast holds because makeWebView() creates nothing but SimWebView; a view from elsewhere
    // must not be passed in.
    auto& view = static_cast<SimWebView&>(webView);
    const auto delegate = view.navigationDelegate();
    // A restricted port never becomes a navigation: the load fails at once.
    if (absoluteURL.starts_with("http://127.0.0.1:1/")) {
      delegate->didFailProvisionalNavigation(
          view, failure(103, "WebKitErrorDomain", "Not allowed to use restricted network port"));
      return;
    }
    // A newer load replaces one still waiting for its page.
    if (std::exchange(slowLoadPending_, false)) {
      // The flag is cleared before the delegate is told, so the waiting load is reported as
      // cancelled once, even if the delegate starts another load from this call. The old load must
      // end before the new one begins.
      delegate->didFailProvisionalNavigation(view,
                                             WebError{-999, "NSURLErrorDomain", "cancelled", true});
    }
    URLRequest request;
    request.url = absoluteURL;
    view.loadRequest(request);
    NavigationAction action;
    action.request = request;
    // For a load of the main frame the document's URL is the requested URL itself.
    action.request.mainDocumentURL = absoluteURL;
    action.targetFrameIsMain = true;
    const std::string path = pathOf(absoluteURL);
    // Port 1 has already returned above, so a local address that gets here stands for a refused
    // connection and the other host for a failed name lookup.
    const bool unreachable = absoluteURL.starts_with("http://127.0.0.1:") ||
                             absoluteURL.starts_with("http://nonexistent");
    if (unreachable || path == "/slow" || path == "/redirect") {
      // The load starts and ends later: with a failure, when the page answers, or redirected.
      if (view.simulateNavigation(action, false) != NavigationPolicy::Allow) return;
      // Having passed false above, the driver reports the start itself and then picks the ending.
      // A refused navigation has returned already and gets neither.
      delegate->didStartProvisionalNavigation(view);
      if (path == "/slow") {
        // No ending is reported now. The load stays open until the next one that is not refused
        // for its port replaces it with the -999 error.
        slowLoadPending_ = true;
      } else if (path == "/redirect") {
        view.simulateServerRedirect(url(queryValue(absoluteURL, "to")));
      } else if (absoluteURL.starts_with("http://127.0.0.1:")) {
        delegate->didFailProvisionalNavigation(
            view, failure(-1004, "NSURLErrorDomain", "Could not connect to the server."));
      } else {
        delegate->didFailProvisionalNavigation(
            view, failure(-1003, "NSURLErrorDomain", "Could not resolve the host name."));
      }
      return;
    }
    // A page whose navigation was not allowed never shows, so its script, refresh or iframe must
    // not act either.
    if (view.simulateNavigation(action) != NavigationPolicy::Allow) return;
    // What the page does once it shows.
    if (path == "/meta" || path == "/script") {
      view.simulateScriptNavigation(url(queryValue(absoluteURL, "to")));
    } else if (path == "/iframe") {
      view.simulateSubframeNavigation(url(queryValue(absoluteURL, "src")));
    } else if (path == "/framedlink") {
      // The iframe gets a page with a link of its own: "/framedlink?to=/b" puts "/link?to=/b" in
      // the frame. The main URL keeps the same "to", which is where userClicksTheLinkInTheIframe()
      // reads the target.
      view.simulateSubframeNavigation(url("/link?to=" + queryValue(absoluteURL, "to")));
    }
  }

  // The target comes from the URL the view shows now, so a page with a "to" value must have been
  // loaded first.
  void userClicksTheLink(WebView& webView) override {
    static_cast<SimWebView&>(webView).simulateLinkClick(url(queryValue(webView.url(), "to")));
  }
  void userClicksTheLinkInTheIframe(WebView& webView) override {
    // The extra true sets the user's click apart from the subframe loads that pages and scripts
    // cause, which leave it out.
    static_cast<SimWebView&>(webView).simulateSubframeNavigation(
        url(queryValue(webView.url(), "to")), true);
  }
  void hostScriptNavigates(WebView& webView, const std::string& absoluteURL) override {
    static_cast<SimWebView&>(webView).simulateScriptNavigation(absoluteURL);
  }
  void hostScriptAddsIframe(WebView& webView, const std::string& absoluteURL) override {
    static_cast<SimWebView&>(webView).simulateSubframeNavigation(absoluteURL);
  }
  void hostScriptOpensWindow(WebView& webView, const std::string& absoluteURL) override {
    static_cast<SimWebView&>(webView).simulateNewWindowRequest(absoluteURL, false);
  }

  // Sums up the response as status, "X-Contract" value and body, for example "200 null hello" when
  // the header is absent. The task is examined right after it starts, with no loop turn in
  // between; one without a response or not yet finished gives nullopt.
  std::optional<std::string> pageFetches(
      WebView& webView, const std::string& absoluteURL,
      const std::map<std::string, std::string>& headers) override {
    const auto task = static_cast<SimWebView&>(webView).startSchemeTask(absoluteURL, headers);
    if (!task || !task->response() || !task->finished()) return std::nullopt;
    const auto& fields = task->response()->headerFields;
    const auto header = fields.find("X-Contract");
    return std::to_string(task->response()->statusCode) + " " +
           (header == fields.end() ? "null" : header->second) + " " +
           std::string(task->data().begin(), task->data().end());
  }
  void pageStartsAFetch(WebView& webView, const std::string& absoluteURL) override {
    // Kept so that pageAbandonsItsFetch() can stop this same task; one fetch is remembered at a
    // time.
    fetch_ = static_cast<SimWebView&>(webView).startSchemeTask(absoluteURL);
  }
  void pageAbandonsItsFetch(WebView& webView) override {
    // The member is emptied as the task is handed over, so the driver does not hold on to a
    // stopped fetch.
    static_cast<SimWebView&>(webView).stopSchemeTask(std::exchange(fetch_, nullptr));
  }

 private:
  // Declared first and so destroyed last: the folder outlives the platform that was given paths
  // inside it.
  test::TempDir temp_;
  std::shared_ptr<SimPlatform> platform_;
  std::shared_ptr<SimURLSchemeTask> fetch_;
  bool slowLoadPending_ = false;
};

}  // namespace

// Stands outside the unnamed namespace because the contract suite has to link to it; the class
// itself stays private to this driver.
std::unique_ptr<ContractDriver> makeContractDriver() {
  return std::make_unique<SimContractDriver>();
}

}  // namespace odl::contract
