#pragma once
// Native alerts: a title, a message, buttons and an optional text field, answered with the
// index of the pressed button and the field's text. The JavaScript dialog delegates and
// plugins that ask the user something present them through the current platform's
// service `Dialogs` (platform().service<Dialogs>()). Each backend provides one: real GTK
// dialogs on the desktop, a recording and scriptable one in the simulated backend.
//
// Unattended answers (Answers.h) are consulted first: the request's `kind` names the
// question ("alert", "confirm", "prompt", ...) and `unattendedAlertResult` maps the stored
// answer onto a button.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace odl {

struct AlertButton {
  enum class Style { Default, Cancel, Destructive };

  std::string title;  // as shown (localized)
  // Stable name matched by unattended answers ("OK", "Cancel"); empty: the title is used.
  std::string identifier;
  Style style = Style::Default;

  const std::string& answerName() const { return identifier.empty() ? title : identifier; }
};

struct AlertRequest {
  // The kind of question for unattended answers: "alert", "confirm", "prompt" or another
  // kind a plugin defines.
  std::string kind = "alert";
  std::optional<std::string> title;  // absent or empty: no title
  std::string message;
  std::vector<AlertButton> buttons;  // in display order; empty: a single "OK"
  // Present: the alert shows one text field holding this default text.
  std::optional<std::string> textFieldText;
};

struct AlertResult {
  std::size_t buttonIndex = 0;
  std::optional<std::string> text;  // the field's text when the alert has a text field
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Presents the alert. `completion` runs exactly once, on the main thread, when a button
  // was pressed (or the alert was dismissed, which presses its Cancel-style button, else
  // its last button); the alert is then dismissed.
  virtual void presentAlert(const AlertRequest& request,
                            std::function<void(const AlertResult&)> completion) = 0;
};

// The buttons a request shows: its own, or a single "OK" when it has none.
std::vector<AlertButton> effectiveButtons(const AlertRequest& request);

// The button that dismissing the alert presses: the first Cancel-style button, else the
// last button.
std::size_t dismissButtonIndex(const AlertRequest& request);

// The result an unattended answer gives for the request, consuming that answer; nothing
// when the store has no answer of the request's kind (a person must answer) or the answer
// names no button of the request (logged). Rules:
//  - without a text field, a string answer presses the button whose identifier (or title)
//    equals it;
//  - with a text field, a string answer is the text entered and presses the "OK" button
//    (or the first button);
//  - null presses the "Cancel" button (or the dismiss button), with no text.
std::optional<AlertResult> unattendedAlertResult(const AlertRequest& request);

}  // namespace odl
