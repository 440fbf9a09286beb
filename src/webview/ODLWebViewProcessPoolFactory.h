#pragma once
// One process pool for every web view configuration the engine creates, so that they share
// cookies and other website data. Created once, on first use, thread-safely.

#include <memory>

#include "platform/WebView.h"

namespace odl {

class ODLWebViewProcessPoolFactory {
 public:
  static ODLWebViewProcessPoolFactory& sharedFactory();
  std::shared_ptr<ProcessPool> sharedProcessPool() const { return sharedPool_; }

 private:
  ODLWebViewProcessPoolFactory();
  std::shared_ptr<ProcessPool> sharedPool_;
};

}  // namespace odl
