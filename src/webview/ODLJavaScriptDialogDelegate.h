#pragma once
// The page's alert, confirm and prompt as native dialogs, shared by the family of UI
// delegates (default engine, alternative engine, in-app browser). Each dialog is titled
// with the application's display name, shows the page's text, and offers the localized
// buttons "OK" and "Cancel"; the page's completion runs exactly once with the answer.

#include <functional>
#include <optional>
#include <string>

#include "platform/Dialogs.h"
#include "platform/WebView.h"

namespace odl {

class ODLJavaScriptDialogDelegate : public WebViewUIDelegate {
 public:
  // Shows the page's alert, confirm and prompt dialogs under `title` (absent or empty:
  // dialogs without a title).
  explicit ODLJavaScriptDialogDelegate(std::optional<std::string> title)
      : title_(std::move(title)) {}

  const std::optional<std::string>& title() const { return title_; }

  void runJavaScriptAlertPanel(WebView& webView, const std::string& message,
                               std::function<void()> completion) override;
  void runJavaScriptConfirmPanel(WebView& webView, const std::string& message,
                                 std::function<void(bool)> completion) override;
  void runJavaScriptTextInputPanel(
      WebView& webView, const std::string& prompt, const std::string& defaultText,
      std::function<void(std::optional<std::string>)> completion) override;

 protected:
  // Shows the alert through the platform's dialogs. Without a dialog service the page
  // gets the answer of a dismissed dialog at once (and a log line), never a hang.
  void present(const AlertRequest& request, std::function<void(const AlertResult&)> completion);

 private:
  std::optional<std::string> title_;
};

// The alternative engine's delegate: dialogs only; new windows keep the web view's own
// behaviour.
class ODLWKWebViewUIDelegate : public ODLJavaScriptDialogDelegate {
 public:
  using ODLJavaScriptDialogDelegate::ODLJavaScriptDialogDelegate;
};

}  // namespace odl
