#pragma once
// The user content controller holds its script message handlers strongly; the engine
// registers this wrapper, which refers to it weakly, so the web view never keeps the
// engine alive. Messages that arrive after the engine is gone are dropped.

#include <memory>

#include "platform/WebView.h"

namespace odl {

class ODLWebViewWeakScriptMessageHandler : public ScriptMessageHandler {
 public:
  // Passes messages on to `handler` while it lives, so the web view never keeps it alive.
  explicit ODLWebViewWeakScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler)
      : scriptMessageHandler_(std::move(handler)) {}

  void didReceiveScriptMessage(const ScriptMessage& message) override {
    if (const auto handler = scriptMessageHandler_.lock())
      handler->didReceiveScriptMessage(message);
  }

  std::shared_ptr<ScriptMessageHandler> scriptMessageHandler() const {
    return scriptMessageHandler_.lock();
  }

 private:
  std::weak_ptr<ScriptMessageHandler> scriptMessageHandler_;
};

}  // namespace odl
