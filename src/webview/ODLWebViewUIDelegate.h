#pragma once
// The default engine's UI delegate: the page's dialogs, and requests for new windows
// (window.open, links with a new-window target). With "AllowNewWindows" a new web view is
// shown over the application and removed again when its page closes it; otherwise the
// request is loaded in the requesting web view itself.

#include <memory>
#include <vector>

#include "webview/ODLJavaScriptDialogDelegate.h"

namespace odl {

class ODLWebViewUIDelegate : public ODLJavaScriptDialogDelegate {
 public:
  using ODLJavaScriptDialogDelegate::ODLJavaScriptDialogDelegate;

  bool allowNewWindows() const { return allowNewWindows_; }
  void setAllowNewWindows(bool allow) { allowNewWindows_ = allow; }

  std::shared_ptr<WebView> createWebView(WebView& webView,
                                         const WebViewConfiguration& configuration,
                                         const NavigationAction& action,
                                         const WindowFeatures& features) override;
  void webViewDidClose(WebView& webView) override;

  // The extra windows that are open, in opening order.
  const std::vector<std::shared_ptr<WebView>>& windows() const { return windows_; }

 private:
  bool allowNewWindows_ = false;
  std::vector<std::shared_ptr<WebView>> windows_;
};

}  // namespace odl
