/*
 * Answers a page's request for another window, either by loading it in the requesting view or by
 * opening a view that `windows_` owns until its page closes it.
 */
#include "webview/ODLWebViewUIDelegate.h"

#include <algorithm>

#include "platform/Platform.h"

namespace odl {

std::shared_ptr<WebView> ODLWebViewUIDelegate::createWebView(
    WebView& webView, const WebViewConfiguration& configuration, const NavigationAction& action,
    const WindowFeatures& features) {
  (void)features;
  if (action.targetFrameIsMain.value_or(false)) return nullptr;
  if (!allowNewWindows_) {
    webView.loadRequest(action.request);
    return nullptr;
  }
  auto window = platform().createWebView(webView.frame(), configuration);
  if (!window) return nullptr;
  // The new window shares the requester's delegates, so window requests and closes from its own
  // page arrive there too.
  window->setUIDelegate(webView.uiDelegate());
  window->setNavigationDelegate(webView.navigationDelegate());
  // Shown over the application, covering it as the requesting web view does.
  if (const auto parent = webView.superview()) {
    window->setResizesWithParent(true);
    parent->addSubview(window);
    parent->bringSubviewToFront(window);
  }
  windows_.push_back(window);
  return window;
}

void ODLWebViewUIDelegate::webViewDidClose(WebView& webView) {
  const auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const auto& window) { return window.get() == &webView; });
  if (it == windows_.end()) return;
  // This copy keeps the window alive between leaving `windows_` and leaving its parent view.
  const auto window = *it;
  windows_.erase(it);
  window->removeFromSuperview();
}

}  // namespace odl
