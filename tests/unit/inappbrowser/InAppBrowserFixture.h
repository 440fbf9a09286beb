#pragma once
// Drives the in-app browser plugin on the simulated platform: a command delegate that
// records every answer, an engine whose web view shows an app page, and the simulated
// browser views (toolbar, label, spinner, window).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/sim/SimBrowserViews.h"
#include "plugins/inappbrowser/ODLWKInAppBrowser.h"
#include "support/TestSupport.h"

namespace odl::test {

struct Answer {
  std::optional<std::string> callbackId;
  ODLPluginResult result;
};

class IABRecordingDelegate : public ODLCommandDelegate {
 public:
  std::optional<std::string> pathForResource(const std::string&) override { return std::nullopt; }
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string&) override { return nullptr; }
  void sendPluginResult(const std::optional<ODLPluginResult>& result,
                        const std::optional<std::string>& callbackId) override {
    if (result) answers.push_back({callbackId, *result});
  }
  void evalJs(const std::string&) override {}
  void evalJs(const std::string&, bool) override {}
  void runInBackground(std::function<void()> block) override { block(); }
  Dictionary& settings() override { return settings_; }
  URLTransformer urlTransformer() const override { return {}; }
  void setUrlTransformer(URLTransformer) override {}

  Dictionary settings_;
  std::vector<Answer> answers;
};

// The application's engine: a web view showing app://localhost/www/index.html.
class IABTestEngine : public ODLWebViewEngineProtocol {
 public:
  bool initWithFrame(const Rect&) override { return true; }
  std::shared_ptr<View> engineWebView() override { return nullptr; }
  void loadRequest(const URLRequest& request) override { loads.push_back(request.url); }
  void loadHTMLString(const std::string&, const std::optional<std::string>&) override {}
  void evaluateJavaScript(const std::string&, WebView::EvaluationCompletion) override {}
  std::string URL() override { return "app://localhost/www/index.html"; }
  bool canLoadRequest(const URLRequest&) override { return true; }
  void updateWithInfo(const Dictionary&) override {}

  std::vector<std::string> loads;
};

class InAppBrowserTest : public SimTest {
 public:
  InAppBrowserTest();
  ~InAppBrowserTest() override;

  // Runs an action and the main-loop work it posts.
  void run(const std::string& action, Array arguments = {},
           std::optional<std::string> callbackId = std::string("InAppBrowser1"));
  // open with target "_blank" and the features; the browser is on screen afterwards
  // unless the features say hidden.
  void openInBrowser(const std::string& url, const std::string& features = "");
  std::shared_ptr<SimWebView> browserWebView() const;
  SimBrowserToolbar& toolbar() const;
  std::shared_ptr<SimBrowserWindow> window() const;
  // A top-level navigation of the browser's web view; returns the decision.
  NavigationPolicy navigate(const std::string& url, const std::string& method = "GET",
                            bool commit = false);
  // The "type" of every event answer (on InAppBrowser1) so far, in order; clears answers.
  std::vector<std::string> takeEventTypes();
  std::vector<Answer> takeAnswers() { return std::exchange(delegate->answers, {}); }

  LogCapture logs;
  std::shared_ptr<SimBrowserViews> views;
  std::shared_ptr<IABRecordingDelegate> delegate = std::make_shared<IABRecordingDelegate>();
  std::shared_ptr<IABTestEngine> engine = std::make_shared<IABTestEngine>();
  std::shared_ptr<ODLWKInAppBrowser> plugin;
};

// The dictionary message of an answer (empty when it has none).
Dictionary messageOf(const Answer& answer);

}  // namespace odl::test
