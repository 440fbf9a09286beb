#pragma once
// The engine contract: the host, the command delegate and the plugins talk to a web view
// engine only through this interface.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "platform/Geometry.h"
#include "platform/View.h"
#include "platform/WebView.h"

namespace odl {

// The page function every answer calls: "CALLEE('id',status,message,keepCallback, 1)".
// Engines declare it as a call target of their web view (UserContentController).
inline constexpr const char* kAnswerCallee = "ondrel.require('ondrel/exec').nativeCallback";

class ODLWebViewEngineProtocol {
 public:
  virtual ~ODLWebViewEngineProtocol() = default;

  // Builds the provisional web view; false when the platform has no web view.
  virtual bool initWithFrame(const Rect& frame) = 0;
  virtual std::shared_ptr<View> engineWebView() = 0;
  virtual void loadRequest(const URLRequest& request) = 0;
  virtual void loadHTMLString(const std::string& html,
                              const std::optional<std::string>& baseURL) = 0;
  // The completion (may be empty) runs later on the main thread.
  virtual void evaluateJavaScript(const std::string& script,
                                  WebView::EvaluationCompletion completion) = 0;
  // Answer statements, each a call of kAnswerCallee with literal arguments, evaluated in
  // order by the engine's web view (see WebView::evaluateCalls); as one script when the
  // engine has no web view.
  virtual void evaluateCalls(const std::vector<std::string>& statements,
                             WebView::EvaluationCompletion completion) {
    if (const auto webView = std::dynamic_pointer_cast<WebView>(engineWebView())) {
      webView->evaluateCalls(kAnswerCallee, statements, std::move(completion));
      return;
    }
    evaluateJavaScript(WebView::callsScript(statements), std::move(completion));
  }
  virtual std::string URL() = 0;
  virtual bool canLoadRequest(const URLRequest& request) = 0;
  virtual void updateWithInfo(const Dictionary& info) = 0;
};

}  // namespace odl
