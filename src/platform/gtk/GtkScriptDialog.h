#pragma once
// A page's alert, confirm or prompt while the host's own dialog asks for the answer.
//
// WebDriver's alert commands (text, accept, dismiss, send alert text) reach only WebKit's
// built-in dialog, never a dialog the application draws itself. So on a web view driven by
// automation the built-in dialog is created too, hidden, beside the host's: when the driver
// answers it, the page has its answer and the host's dialog is withdrawn; when a person (or
// an unattended answer) answers the host's dialog, the answer goes through the hidden one,
// so the driver sees the alert closed. Without automation only the host's dialog exists.

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

namespace odl::gtk {

class PendingScriptDialog : public std::enable_shared_from_this<PendingScriptDialog> {
 public:
  // `shadowed`: WebKit shows its built-in dialog for `dialog` in `view` (the signal
  // handler returns false), which this object hides and follows.
  PendingScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, bool shadowed);
  // Dropped unanswered, the dialog closes with the default answer (confirm false, prompt no
  // text).
  ~PendingScriptDialog();
  PendingScriptDialog(const PendingScriptDialog&) = delete;
  PendingScriptDialog& operator=(const PendingScriptDialog&) = delete;

  void close();
  void confirm(bool confirmed);
  void prompt(const std::optional<std::string>& text);

  // The host's window asking the user (null when an unattended answer comes instead),
  // withdrawn when the driver answers first. Called once the host's dialog is presented.
  void setHostWindow(GtkWindow* window);

 private:
  bool begin();
  // Answers through WebKit's hidden dialog; false when there is none to answer.
  bool answerEngineDialog(bool accept, const std::optional<std::string>& text);
  GtkWidget* engineDialog();
  static void onEngineDialogGone(gpointer self, GObject* gone);

  WebKitScriptDialog* dialog_;
  bool answered_ = false;
  bool shadowed_;
  GWeakRef view_;
  GtkWidget* engineDialog_ = nullptr;  // WebKit's; followed by a weak reference
  GWeakRef hostWindow_;
};

}  // namespace odl::gtk
