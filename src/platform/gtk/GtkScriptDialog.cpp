#include "platform/gtk/GtkScriptDialog.h"

#include <string_view>
#include <vector>

#include "base/Log.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/GtkDialogs.h"

namespace odl::gtk {
namespace {

// WebKit's built-in dialog widget: a child of the web view it belongs to.
constexpr std::string_view kEngineDialogType = "WebKitScriptDialogImpl";
constexpr const char* kClaimedKey = "odl-claimed-script-dialog";

// The buttons of WebKit's dialog in their order (Cancel before OK) and its text field.
void collectControls(GtkWidget* widget, std::vector<GtkWidget*>& buttons, GtkWidget*& field) {
  if (GTK_IS_BUTTON(widget)) {
    buttons.push_back(widget);
    return;
  }
  if (!field && GTK_IS_EDITABLE(widget)) field = widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    collectControls(child, buttons, field);
  }
}

}  // namespace

PendingScriptDialog::PendingScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                         bool shadowed)
    : dialog_(webkit_script_dialog_ref(dialog)), shadowed_(shadowed) {
  g_weak_ref_init(&view_, view);
  g_weak_ref_init(&hostWindow_, nullptr);
}

PendingScriptDialog::~PendingScriptDialog() {
  if (!answered_ && !answerEngineDialog(false, std::nullopt)) webkit_script_dialog_close(dialog_);
  if (engineDialog_) g_object_weak_unref(G_OBJECT(engineDialog_), &onEngineDialogGone, this);
  webkit_script_dialog_unref(dialog_);
  g_weak_ref_clear(&view_);
  g_weak_ref_clear(&hostWindow_);
}

void PendingScriptDialog::setHostWindow(GtkWindow* window) {
  g_weak_ref_set(&hostWindow_, window);
  // WebKit's dialog exists once the signal handler has returned: find it on the next turn
  // (or when the answer comes first).
  if (!shadowed_) return;
  using Weak = std::weak_ptr<PendingScriptDialog>;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        if (const auto self = static_cast<Weak*>(data)->lock()) self->engineDialog();
        return G_SOURCE_REMOVE;
      },
      makeCallbackData<Weak>(weak_from_this()), &freeCallbackData<Weak>);
}

void PendingScriptDialog::close() {
  if (!begin()) return;
  if (!answerEngineDialog(true, std::nullopt)) webkit_script_dialog_close(dialog_);
}

void PendingScriptDialog::confirm(bool confirmed) {
  if (!begin()) return;
  if (answerEngineDialog(confirmed, std::nullopt)) return;
  webkit_script_dialog_confirm_set_confirmed(dialog_, confirmed);
  webkit_script_dialog_close(dialog_);
}

void PendingScriptDialog::prompt(const std::optional<std::string>& text) {
  if (!begin()) return;
  if (answerEngineDialog(text.has_value(), text)) return;
  if (text) webkit_script_dialog_prompt_set_text(dialog_, text->c_str());
  webkit_script_dialog_close(dialog_);
}

bool PendingScriptDialog::begin() {
  if (answered_) {
    // The driver may have answered first: the host's late answer is simply dropped.
    if (!shadowed_) log("JavaScript dialog answered twice; the second answer is ignored");
    return false;
  }
  answered_ = true;
  return true;
}

GtkWidget* PendingScriptDialog::engineDialog() {
  if (!shadowed_ || engineDialog_) return engineDialog_;
  auto* view = static_cast<GtkWidget*>(g_weak_ref_get(&view_));
  if (!view) return nullptr;
  // The newest dialog widget of the view that no earlier alert claimed.
  GtkWidget* found = nullptr;
  for (GtkWidget* child = gtk_widget_get_first_child(view); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (G_OBJECT_TYPE_NAME(child) == kEngineDialogType &&
        !g_object_get_data(G_OBJECT(child), kClaimedKey)) {
      found = child;
    }
  }
  g_object_unref(view);
  if (!found) return nullptr;
  g_object_set_data(G_OBJECT(found), kClaimedKey, GINT_TO_POINTER(1));
  gtk_widget_set_visible(found, FALSE);  // the host's dialog is the one people see
  g_object_weak_ref(G_OBJECT(found), &onEngineDialogGone, this);
  engineDialog_ = found;
  return found;
}

bool PendingScriptDialog::answerEngineDialog(bool accept, const std::optional<std::string>& text) {
  GtkWidget* dialog = engineDialog();
  if (!dialog) return false;
  std::vector<GtkWidget*> buttons;
  GtkWidget* field = nullptr;
  collectControls(dialog, buttons, field);
  if (buttons.empty()) return false;
  if (text && field) gtk_editable_set_text(GTK_EDITABLE(field), text->c_str());
  // An alert has one button; a confirm and a prompt have Cancel first and OK last.
  GtkWidget* button = accept || buttons.size() == 1 ? buttons.back() : buttons.front();
  // A hidden button is never realized, so it cannot be activated: it is clicked.
  g_signal_emit_by_name(button, "clicked");
  return true;
}

void PendingScriptDialog::onEngineDialogGone(gpointer data, GObject*) {
  auto* self = static_cast<PendingScriptDialog*>(data);
  self->engineDialog_ = nullptr;
  if (self->answered_) return;
  // The driver answered: the page has its answer, and the host's dialog goes away.
  self->answered_ = true;
  log("automation: the driver answered the page's dialog");
  if (auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&self->hostWindow_))) {
    withdrawAlert(window);
    g_object_unref(window);
  }
}

}  // namespace odl::gtk
