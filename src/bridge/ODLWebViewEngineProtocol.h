#pragma once
// The engine contract: the host, the command delegate and the plugins talk to a web view
// engine only through this interface.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Value.h"
#include "platform/Geometry.h"
#include "platform/View.h"
#include "platform/WebView.h"

namespace odl {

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
  virtual std::string URL() = 0;
  virtual bool canLoadRequest(const URLRequest& request) = 0;
  virtual void updateWithInfo(const Dictionary& info) = 0;
};

}  // namespace odl
