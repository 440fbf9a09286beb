#pragma once
// The in-app browser's UI delegate: the page's dialogs, presented for the browser view
// controller, which the delegate keeps alive. New windows keep the web view's own behaviour.

#include <memory>

#include "webview/ODLJavaScriptDialogDelegate.h"

namespace odl {

class ODLWKInAppBrowserUIDelegate : public ODLJavaScriptDialogDelegate {
 public:
  using ODLJavaScriptDialogDelegate::ODLJavaScriptDialogDelegate;

  // The browser view controller that presents the dialogs (held strongly).
  void setViewController(std::shared_ptr<void> viewController) {
    viewController_ = std::move(viewController);
  }
  const std::shared_ptr<void>& viewController() const { return viewController_; }

 private:
  std::shared_ptr<void> viewController_;
};

}  // namespace odl
