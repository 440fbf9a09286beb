/*
 * Builds a modal window for each alert request and reports the chosen button, with any entered
 * text, through a completion. The window owns the alert's state, and each handler finds the state
 * through the window. Button clicks, Enter in the text field, Escape and the window manager's
 * close all lead to press(), whose answered flag lets only the first count. Withdrawing an alert
 * sets the same flag, so it closes without a result. When an unattended answer exists, no window
 * is made and the completion is posted to the run loop.
 */
#include "platform/gtk/GtkDialogs.h"

#include "platform/Platform.h"
#include "platform/gtk/CallbackData.h"

namespace odl::gtk {
namespace {

constexpr const char* kAlertKey = "odl-alert";
constexpr const char* kIndexKey = "odl-button-index";
constexpr int kMinimumWidth = 300;

struct AlertState {
  AlertRequest request;
  std::function<void(const AlertResult&)> completion;
  // Borrowed from the window's widget tree; null when the request has no text field.
  GtkWidget* entry = nullptr;
  // Set once the alert is answered or withdrawn; from then on the completion must not be called.
  bool answered = false;
};

// The alert presented last; cleared when its window goes away.
GtkWindow*& lastAlert() {
  // Handed out by reference because GTK's weak pointer needs the address of this variable, which
  // has to stay fixed for the whole run.
  static GtkWindow* window = nullptr;
  return window;
}

// Null for a window that was not made by presentAlert, so callers check the result.
AlertState* stateOf(GtkWidget* window) {
  return static_cast<AlertState*>(g_object_get_data(G_OBJECT(window), kAlertKey));
}

// Calls the completion once, then closes the alert.
void press(GtkWidget* window, std::size_t index) {
  AlertState* state = stateOf(window);
  if (!state || state->answered) return;
  // Set before the completion runs: if the completion closes this alert or runs a nested event
  // loop, a second press returns above instead of answering twice.
  state->answered = true;
  AlertResult result{index, std::nullopt};
  // The text is copied while the entry still exists, since the window is destroyed at the end.
  if (state->entry) result.text = gtk_editable_get_text(GTK_EDITABLE(state->entry));
  if (state->completion) state->completion(result);
  gtk_window_destroy(GTK_WINDOW(window));
}

void onButtonClicked(GtkButton* button, gpointer window) {
  // Index 0 is stored as a null pointer, which is also what GLib returns for absent data, so the
  // first button still reads back as 0.
  const auto index =
      static_cast<std::size_t>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), kIndexKey)));
  press(GTK_WIDGET(window), index);
}

gboolean onCloseRequest(GtkWindow* window, gpointer) {
  if (AlertState* state = stateOf(GTK_WIDGET(window)); state && !state->answered) {
    // Closing counts as pressing the dismiss button, so the caller gets an answer this way too.
    press(GTK_WIDGET(window), dismissButtonIndex(state->request));
    return TRUE;  // press() destroyed it
  }
  return FALSE;
}

// Enter in the text field presses the "OK" button (or the first one).
void onEntryActivate(GtkEntry*, gpointer window) {
  AlertState* state = stateOf(GTK_WIDGET(window));
  if (!state) return;
  const auto buttons = effectiveButtons(state->request);
  // With buttons "Cancel" and "OK" the loop gives 1; with a single "Send" it finds no match and
  // stays at 0.
  std::size_t index = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].answerName() == "OK") {
      index = i;
      break;
    }
  }
  press(GTK_WIDGET(window), index);
}

GtkWidget* label(const std::string& text, bool bold) {
  GtkWidget* widget = gtk_label_new(nullptr);
  if (bold) {
    // The text is escaped, so a title such as "a < b" is shown as written and not parsed as
    // markup.
    char* markup = g_markup_printf_escaped("<b>%s</b>", text.c_str());
    gtk_label_set_markup(GTK_LABEL(widget), markup);
    g_free(markup);
  } else {
    gtk_label_set_text(GTK_LABEL(widget), text.c_str());
  }
  gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(widget), 48);
  gtk_label_set_selectable(GTK_LABEL(widget), FALSE);
  return widget;
}

}  // namespace

// Null once the latest alert is gone, even if an older one is still open, because only one is
// tracked.
GtkWindow* lastPresentedAlert() {
  return lastAlert();
}

void withdrawAlert(GtkWindow* alert) {
  // Marked before the window is destroyed, so no handler can still report a result for it.
  if (AlertState* state = stateOf(GTK_WIDGET(alert))) state->answered = true;
  gtk_window_destroy(alert);
}

GtkDialogs::GtkDialogs(std::function<GtkWindow*()> parentWindow)
    : parentWindow_(std::move(parentWindow)) {}

void GtkDialogs::presentAlert(const AlertRequest& request,
                              std::function<void(const AlertResult&)> completion) {
  if (auto answer = unattendedAlertResult(request)) {
    // Posted so that the completion runs after presentAlert has returned, as it does when a user
    // answers.
    platform().runLoop().post([completion = std::move(completion), answer = *answer] {
      if (completion) completion(answer);
    });
    return;
  }

  GtkWidget* window = gtk_window_new();
  const bool hasTitle = request.title && !request.title->empty();
  gtk_window_set_title(GTK_WINDOW(window), hasTitle ? request.title->c_str() : "");
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), kMinimumWidth, -1);
  gtk_widget_set_size_request(window, kMinimumWidth, -1);
  // Both a missing function and a null window are accepted; the alert then stands alone.
  if (GtkWindow* parent = parentWindow_ ? parentWindow_() : nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  }

  auto owned = std::make_unique<AlertState>(request, std::move(completion));
  // Stays valid after the move below, because only ownership passes to the window, which frees the
  // state with itself.
  AlertState* const state = owned.get();
  g_object_set_data_full(G_OBJECT(window), kAlertKey, releaseCallbackData(std::move(owned)),
                         &freeCallbackData<AlertState>);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  if (hasTitle) gtk_box_append(GTK_BOX(box), label(*request.title, true));
  if (!request.message.empty()) gtk_box_append(GTK_BOX(box), label(request.message, false));
  if (request.textFieldText) {
    state->entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(state->entry), request.textFieldText->c_str());
    g_signal_connect(state->entry, "activate", G_CALLBACK(onEntryActivate), window);
    gtk_box_append(GTK_BOX(box), state->entry);
  }

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
  gtk_widget_set_halign(row, GTK_ALIGN_END);
  // The position in this list is the index reported to the caller, so onEntryActivate builds the
  // list from the same request.
  const auto buttons = effectiveButtons(request);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    GtkWidget* button = gtk_button_new_with_label(buttons[i].title.c_str());
    g_object_set_data(G_OBJECT(button), kIndexKey, GSIZE_TO_POINTER(i));
    if (buttons[i].style == AlertButton::Style::Destructive) {
      gtk_widget_add_css_class(button, "destructive-action");
    }
    g_signal_connect(button, "clicked", G_CALLBACK(onButtonClicked), window);
    gtk_box_append(GTK_BOX(row), button);
  }
  gtk_box_append(GTK_BOX(box), row);
  gtk_window_set_child(GTK_WINDOW(window), box);

  // Escape runs the window's own close action, which emits "close-request" and so reaches
  // onCloseRequest like a close by the window manager.
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(shortcuts),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(window, shortcuts);
  g_signal_connect(window, "close-request", G_CALLBACK(onCloseRequest), nullptr);

  // The older alert's weak pointer is removed first. Otherwise, with A open and then B presented,
  // closing A would clear the variable that now points to B.
  if (lastAlert())
    g_object_remove_weak_pointer(G_OBJECT(lastAlert()), reinterpret_cast<gpointer*>(&lastAlert()));
  lastAlert() = GTK_WINDOW(window);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&lastAlert()));
  gtk_window_present(GTK_WINDOW(window));
  if (state->entry) gtk_widget_grab_focus(state->entry);
}

}  // namespace odl::gtk
