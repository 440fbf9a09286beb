/*
 * Shows the page's alert, confirm and prompt calls as platform dialogs. Each panel method builds a
 * request with its buttons and passes it to present(), whose single AlertResult is translated back
 * into what that kind of call expects: nothing, a bool or an optional text.
 */
#include "webview/ODLJavaScriptDialogDelegate.h"

#include <memory>

#include "base/Log.h"
#include "platform/Answers.h"
#include "platform/Platform.h"

namespace odl {
namespace {

// Position of "OK" in the button lists below. Confirm and prompt compare the result with it, so
// "OK" must stay first in both.
constexpr std::size_t kOkButton = 0;

// Only the first field is localised; the key itself goes along unchanged beside it.
AlertButton button(const char* key) {
  return AlertButton{platform().mainBundle().localizedString(key), key,
                     AlertButton::Style::Default};
}

}  // namespace

void ODLJavaScriptDialogDelegate::present(const AlertRequest& request,
                                          std::function<void(const AlertResult&)> completion) {
  const auto dialogs = platform().service<Dialogs>();
  if (!dialogs) {
    log("No dialog service: the page's " + request.kind + " was dismissed");
    // Answered at once as if the dialog had been dismissed, so the page is not left waiting for a
    // reply.
    completion(AlertResult{dismissButtonIndex(request), std::nullopt});
    return;
  }
  // The page's completion must run exactly once, whatever the dialog does.
  auto once = std::make_shared<std::function<void(const AlertResult&)>>(std::move(completion));
  // Copies of this lambda share the one function through the pointer, so a second result finds it
  // empty, whichever copy receives it.
  dialogs->presentAlert(request, [once](const AlertResult& result) {
    if (!*once) return;
    // Moved out and cleared before it runs, so a result that arrives during the call is ignored
    // too.
    const auto run = std::move(*once);
    *once = nullptr;
    run(result);
  });
}

void ODLJavaScriptDialogDelegate::runJavaScriptAlertPanel(WebView& webView,
                                                          const std::string& message,
                                                          std::function<void()> completion) {
  (void)webView;
  AlertRequest request{answer_kind::Alert, title_, message, {button("OK")}, std::nullopt};
  present(request, [completion = std::move(completion)](const AlertResult&) {
    if (completion) completion();
  });
}

void ODLJavaScriptDialogDelegate::runJavaScriptConfirmPanel(WebView& webView,
                                                            const std::string& message,
                                                            std::function<void(bool)> completion) {
  (void)webView;
  AlertRequest request{
      answer_kind::Confirm, title_, message, {button("OK"), button("Cancel")}, std::nullopt};
  present(request, [completion = std::move(completion)](const AlertResult& result) {
    // Any button other than "OK" counts as a refusal.
    if (completion) completion(result.buttonIndex == kOkButton);
  });
}

void ODLJavaScriptDialogDelegate::runJavaScriptTextInputPanel(
    WebView& webView, const std::string& prompt, const std::string& defaultText,
    std::function<void(std::optional<std::string>)> completion) {
  (void)webView;
  // Passing defaultText, where the other two panels pass nothing, gives this request its initial
  // text.
  AlertRequest request{
      answer_kind::Prompt, title_, prompt, {button("OK"), button("Cancel")}, defaultText};
  present(request, [completion = std::move(completion)](const AlertResult& result) {
    if (!completion) return;
    // "OK" without a text gives "", while any other button gives nothing, so an empty entry stays
    // distinct from a cancelled prompt.
    if (result.buttonIndex == kOkButton) {
      completion(result.text.value_or(std::string()));
    } else {
      completion(std::nullopt);
    }
  });
}

}  // namespace odl
