#pragma once
// The web view engine of the tests and benchmarks. By default initWithFrame builds a
// simulated web view and the engine hands loads and statements to it; without
// `createsWebView` it stands alone (no web view, a fixed page URL). Either way it records
// what it was asked: loaded URLs, the last statement, how many statements came and how many
// arrived off the main thread. A web view may sit in a root view, for plugins that place
// views beside it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/Platform.h"
#include "platform/sim/SimWebView.h"

namespace odl::test {

class FakeEngine : public ODLPlugin, public ODLWebViewEngineProtocol {
 public:
  struct Options {
    bool createsWebView = true;
    bool inRootView = false;  // the web view is a subview of a 768 x 1024 root view
  };

  FakeEngine() = default;
  explicit FakeEngine(Options options) : options_(options) {}

  bool initWithFrame(const Rect& frame) override {
    if (!options_.createsWebView) return true;
    webView_ = std::static_pointer_cast<SimWebView>(
        platform().createWebView(frame, WebViewConfiguration{}));
    if (options_.inRootView && webView_) {
      root_ = platform().createView(Rect{0, 0, 768, 1024});
      root_->addSubview(webView_);
    }
    return webView_ != nullptr;
  }
  std::shared_ptr<View> engineWebView() override { return webView_; }
  void loadRequest(const URLRequest& request) override {
    loads.push_back(request.url);
    if (webView_) webView_->loadRequest(request);
  }
  void loadHTMLString(const std::string& html, const std::optional<std::string>& base) override {
    if (webView_) webView_->loadHTMLString(html, base);
  }
  void evaluateJavaScript(const std::string& script,
                          WebView::EvaluationCompletion completion) override {
    if (!platform().runLoop().isMainThread()) ++evaluationsOffMainThread;
    ++evaluations;
    lastStatement = script;
    if (webView_) webView_->evaluateJavaScript(script, std::move(completion));
  }
  // Answers too go through evaluateJavaScript, so the counts and lastStatement see them.
  void evaluateCalls(const std::vector<std::string>& statements,
                     WebView::EvaluationCompletion completion) override {
    evaluateJavaScript(WebView::callsScript(statements), std::move(completion));
  }
  std::string URL() override { return webView_ ? webView_->url() : pageURL; }
  bool canLoadRequest(const URLRequest&) override { return acceptsRequests; }
  void updateWithInfo(const Dictionary&) override {}

  SimWebView& simWebView() { return *webView_; }
  std::shared_ptr<View> rootView() const { return root_; }

  // What canLoadRequest answers.
  bool acceptsRequests = true;
  // The page URL of an engine without a web view.
  std::string pageURL;
  std::vector<std::string> loads;
  std::string lastStatement;
  std::size_t evaluations = 0;
  int evaluationsOffMainThread = 0;

 private:
  Options options_;
  std::shared_ptr<SimWebView> webView_;
  std::shared_ptr<View> root_;
};

}  // namespace odl::test
