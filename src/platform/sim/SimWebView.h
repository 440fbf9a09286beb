#pragma once
// The simulated web view: records every load and evaluated statement, completes evaluations
// with chosen results, and lets a test play what a page or the engine would do (script
// messages, navigations, load results, scheme requests).
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Value.h"
#include "platform/DownloadOnlyNavigations.h"
#include "platform/View.h"
#include "platform/WebView.h"
#include "platform/sim/SimScrollView.h"
#include "platform/sim/SimURLSchemeTask.h"
#include "platform/sim/SimView.h"

namespace odl {

class SimWebView : public WebView, public DownloadOnlyNavigations {
 public:
  SimWebView(Rect frame, WebViewConfiguration configuration);

  // View
  Rect frame() const override { return view_->frame(); }
  void setFrame(const Rect& frame) override { view_->setFrame(frame); }
  bool isHidden() const override { return view_->isHidden(); }
  void setHidden(bool hidden) override { view_->setHidden(hidden); }
  double alpha() const override { return view_->alpha(); }
  void setAlpha(double alpha) override { view_->setAlpha(alpha); }
  std::optional<Color> backgroundColor() const override { return view_->backgroundColor(); }
  void setBackgroundColor(const Color& color) override { view_->setBackgroundColor(color); }
  void setResizesWithParent(bool resizes) override { view_->setResizesWithParent(resizes); }
  void addSubview(const std::shared_ptr<View>& child) override {
    view_->addSubviewAs(child, weak_from_this());
  }
  bool resizesWithParent() const { return view_->resizesWithParent(); }
  SimView& contentView() { return *view_; }
  void removeFromSuperview() override;
  void sendSubviewToBack(const std::shared_ptr<View>& c) override { view_->sendSubviewToBack(c); }
  void bringSubviewToFront(const std::shared_ptr<View>& c) override {
    view_->bringSubviewToFront(c);
  }
  std::vector<std::shared_ptr<View>> subviews() const override { return view_->subviews(); }
  std::shared_ptr<View> superview() const override;
  void animateAlpha(double target, std::chrono::milliseconds duration,
                    std::function<void(bool)> completion = {}) override {
    view_->animateAlpha(target, duration, std::move(completion));
  }
  void becomeFirstResponder() override { view_->becomeFirstResponder(); }
  bool isFirstResponder() const override { return view_->isFirstResponder(); }
  std::string debugName() const override { return "webview"; }
  void setSuperviewLink(std::weak_ptr<View> parent) { parent_ = std::move(parent); }

  // WebView
  const WebViewConfiguration& configuration() const override { return configuration_; }
  void loadRequest(const URLRequest& request) override;
  void loadFileURL(const std::string& fileURL, const std::string& readAccessURL) override;
  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;
  bool takesSharedPayloads() const override { return takesSharedPayloads_; }
  void sendSharedPayload(const SharedPayload& payload) override;
  void reload() override;
  // Stops a load that is starting (during didStartProvisionalNavigation): it then fails as
  // cancelled instead of committing, as WebKit reports it.
  void stopLoading() override { stopRequested_ = provisional_; }
  void goBack() override {}
  void goForward() override {}
  bool canGoBack() const override { return false; }
  bool canGoForward() const override { return false; }
  bool isLoading() const override { return false; }
  std::string url() const override { return url_; }
  std::optional<std::string> title() const override { return title_; }
  void setCustomUserAgent(const std::optional<std::string>& ua) override { customUserAgent_ = ua; }
  void setInspectable(bool inspectable) override { inspectable_ = inspectable; }
  void setAllowsBackForwardNavigationGestures(bool allows) override {
    backForwardGestures_ = allows;
  }
  void setAllowsLinkPreview(bool allows) override { linkPreview_ = allows; }
  void setMinimumFontSize(double size) override { minimumFontSize_ = size; }
  ScrollView& scrollView() override { return scrollView_; }
  void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> d) override {
    navigationDelegate_ = std::move(d);
  }
  void setUIDelegate(std::weak_ptr<WebViewUIDelegate> d) override { uiDelegate_ = std::move(d); }
  std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const override {
    return navigationDelegate_.lock();
  }
  std::shared_ptr<WebViewUIDelegate> uiDelegate() const override { return uiDelegate_.lock(); }

  // ---- What a test observes ----
  struct Load {
    enum class Kind { Request, File, HTML } kind;
    std::string url;  // request or file URL
    std::string readAccessURL;
    std::string html;
    std::optional<std::string> baseURL;
    URLRequest request;
  };
  const std::vector<Load>& loads() const { return loads_; }
  const std::vector<std::string>& evaluatedScripts() const { return evaluated_; }
  // Shared payloads handed to the page, each with the number of scripts evaluated before it.
  struct SentPayload {
    SharedPayload payload;
    std::size_t evaluatedBefore;
  };
  const std::vector<SentPayload>& sentPayloads() const { return sentPayloads_; }
  std::size_t reloadCount() const { return reloadCount_; }
  const std::optional<std::string>& customUserAgent() const { return customUserAgent_; }
  bool inspectable() const { return inspectable_; }
  bool allowsBackForwardNavigationGestures() const { return backForwardGestures_; }
  bool allowsLinkPreview() const { return linkPreview_; }
  double minimumFontSize() const { return minimumFontSize_; }

  // ---- What a test drives ----
  // How evaluations complete. By default each completes on the next run-loop turn with a
  // null result. A responder chooses the result for each script; with manual completion,
  // evaluations wait until completeEvaluation().
  using Responder = std::function<Value(const std::string& script)>;
  void setEvaluationResponder(Responder responder) { responder_ = std::move(responder); }
  void setManualEvaluationCompletion(bool manual) { manualCompletion_ = manual; }
  std::size_t pendingEvaluationCount() const { return pending_.size(); }
  // Completes the oldest pending evaluation.
  void completeEvaluation(const Value& result, const std::optional<WebError>& error = std::nullopt);

  // Whether the page takes shared payloads (off by default: answers are inline text).
  void setTakesSharedPayloads(bool takes) { takesSharedPayloads_ = takes; }

  // Delivers a script message through the user content controller (as the page would).
  bool postScriptMessage(const std::string& name, const Value& body);
  // Asks the navigation delegate; returns its decision (Allow when there is no delegate).
  // When allowed and `commit` is true, plays start, URL change and finish as a real load would.
  NavigationPolicy simulateNavigation(const NavigationAction& action, bool commit = true);
  // ---- What a page does, reported with the facts WebKit gives for it ----
  // The platform contract: tests/contract checks these against real WebKit. At the decision
  // a navigation the page starts on its own (script, a meta refresh, an iframe) is not known
  // to be the main frame's: it is reported as a frame's, whose main document is the page
  // shown. Only a navigation the user started, or one the host loads, is the main frame's
  // there. A main-frame navigation, allowed, then starts with url() the new URL
  // (didStartProvisionalNavigation, which comes for the main frame only); a sub-frame's
  // never does. The navigations return the decision (Cancel while it is still pending).
  //
  // The user activates a link to `url` in the main frame.
  NavigationPolicy simulateLinkClick(const std::string& url);
  // The page moves its main frame by script: location.href, a meta refresh, a script
  // redirect, a link the script clicks.
  NavigationPolicy simulateScriptNavigation(const std::string& url, bool commit = true);
  // A sub-frame loads `url` (an iframe the page made, a navigation inside one); `userGesture`
  // for a link the user clicked inside the frame.
  NavigationPolicy simulateSubframeNavigation(const std::string& url, bool userGesture = false);
  // The server answers the main frame's provisional load with a redirect to `url`.
  NavigationPolicy simulateServerRedirect(const std::string& url);
  // The page asks for a new window (window.open): the UI delegate is asked for its web
  // view, with no target frame; returns what it made.
  std::shared_ptr<WebView> simulateNewWindowRequest(const std::string& url, bool userGesture);

  void simulateFinishLoad(const std::string& url, std::optional<std::string> title = std::string());
  void simulateFailLoad(const WebError& error, bool provisional = true);
  void simulateContentProcessTermination();
  void setURL(std::string url) { url_ = std::move(url); }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  // Runs a request through the scheme handler registered for its scheme.
  // Navigations allowed only as downloads: such a navigation loads no page here.
  void allowOnlyAsDownload(const std::string& url) override { downloadOnlyURLs_.insert(url); }
  const std::set<std::string>& downloadOnlyURLs() const { return downloadOnlyURLs_; }

  std::shared_ptr<SimURLSchemeTask> startSchemeTask(
      const std::string& url, std::map<std::string, std::string> headers = {});
  // Tells the handler that served `task` to stop it (as when the page goes away).
  void stopSchemeTask(const std::shared_ptr<SimURLSchemeTask>& task);

 private:
  std::shared_ptr<SimView> view_;
  std::weak_ptr<View> parent_;
  WebViewConfiguration configuration_;
  std::vector<Load> loads_;
  std::vector<std::string> evaluated_;
  std::vector<SentPayload> sentPayloads_;
  bool takesSharedPayloads_ = false;
  std::size_t reloadCount_ = 0;
  std::string url_;
  std::set<std::string> downloadOnlyURLs_;
  std::optional<std::string> title_;
  std::optional<std::string> customUserAgent_;
  bool inspectable_ = false, backForwardGestures_ = false, linkPreview_ = true;
  double minimumFontSize_ = 0;
  SimScrollView scrollView_;
  std::weak_ptr<WebViewNavigationDelegate> navigationDelegate_;
  std::weak_ptr<WebViewUIDelegate> uiDelegate_;
  Responder responder_;
  bool manualCompletion_ = false;
  bool provisional_ = false, stopRequested_ = false;
  std::deque<std::pair<std::string, EvaluationCompletion>> pending_;
};

}  // namespace odl
