#pragma once
// The alternative engine's own process pool and weak script message handler. They behave
// like the default engine's: one pool created once on first use (thread-safely) for every
// configuration the engine builds, and a handler that refers to the engine weakly so the
// web view never keeps it alive.

#include <memory>

#include "platform/WebView.h"
#include "webview/ODLWebViewWeakScriptMessageHandler.h"

namespace odl {

class ODLWKProcessPoolFactory {
 public:
  static ODLWKProcessPoolFactory& sharedFactory();
  std::shared_ptr<ProcessPool> sharedProcessPool() const { return sharedPool_; }

 private:
  ODLWKProcessPoolFactory();
  std::shared_ptr<ProcessPool> sharedPool_;
};

class ODLWKWeakScriptMessageHandler : public ODLWebViewWeakScriptMessageHandler {
 public:
  using ODLWebViewWeakScriptMessageHandler::ODLWebViewWeakScriptMessageHandler;
};

}  // namespace odl
