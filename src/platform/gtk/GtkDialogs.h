#pragma once
// Alerts as real GTK windows: modal over the application window, a bold title, the
// message, an optional text field and a row of buttons. Pressing a button calls the
// completion and then closes the alert; Escape or closing the window presses the
// dismiss button. Unattended answers are consulted first: an answered alert is not shown.
// An alert answered elsewhere (a WebDriver session answering the page's dialog) can be
// withdrawn: it closes without calling its completion.

#include <gtk/gtk.h>

#include <functional>

#include "platform/Dialogs.h"

namespace odl::gtk {

class GtkDialogs final : public Dialogs {
 public:
  // `parentWindow` gives the window alerts are modal to (may return null).
  explicit GtkDialogs(std::function<GtkWindow*()> parentWindow);
  void presentAlert(const AlertRequest& request,
                    std::function<void(const AlertResult&)> completion) override;

 private:
  std::function<GtkWindow*()> parentWindow_;
};

// The window of the alert presented last, while it is open (null otherwise).
GtkWindow* lastPresentedAlert();

// Closes an alert window without calling its completion.
void withdrawAlert(GtkWindow* alert);

}  // namespace odl::gtk
