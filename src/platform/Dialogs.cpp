/*
 * Turns an alert request and a stored unattended answer into the button press a person would have
 * made. Both the answer mapping and the dismiss rule work on the list from effectiveButtons, so
 * their indexes refer to the same buttons, including the substituted "OK".
 */
#include "platform/Dialogs.h"

#include "base/Log.h"
#include "platform/Answers.h"

namespace odl {
namespace {

std::optional<std::size_t> buttonNamed(const std::vector<AlertButton>& buttons,
                                       const std::string& name) {
  // Identifiers are tried on all buttons before any title, so a button's stable name wins over an
  // earlier button that merely shows that text.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].answerName() == name) return i;
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].title == name) return i;
  }
  return std::nullopt;
}

}  // namespace

std::vector<AlertButton> effectiveButtons(const AlertRequest& request) {
  if (!request.buttons.empty()) return request.buttons;
  return {AlertButton{"OK", "OK", AlertButton::Style::Default}};
}

std::size_t dismissButtonIndex(const AlertRequest& request) {
  const auto buttons = effectiveButtons(request);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].style == AlertButton::Style::Cancel) return i;
  }
  // effectiveButtons never returns an empty list, so this subtraction cannot wrap.
  return buttons.size() - 1;
}

std::optional<AlertResult> unattendedAlertResult(const AlertRequest& request) {
  const auto answer = takeUnattendedAnswer(request.kind);
  if (!answer) return std::nullopt;
  const auto buttons = effectiveButtons(request);
  const bool hasField = request.textFieldText.has_value();

  // Tested before the text field, so null cancels a prompt too; the absent text differs from an
  // empty one entered.
  if (answer->isNull()) {
    return AlertResult{buttonNamed(buttons, "Cancel").value_or(dismissButtonIndex(request)),
                       std::nullopt};
  }
  if (!answer->isString()) {
    log("unattended answer for \"" + request.kind + "\" is neither a text nor null");
    return std::nullopt;
  }
  if (hasField) {
    // The answer is not compared with button names here: "Cancel" would be entered as text.
    return AlertResult{buttonNamed(buttons, "OK").value_or(0), answer->asString()};
  }
  if (const auto index = buttonNamed(buttons, answer->asString())) {
    return AlertResult{*index, std::nullopt};
  }
  log("unattended answer \"" + answer->asString() + "\" names no button of the \"" + request.kind +
      "\" dialog");
  return std::nullopt;
}

}  // namespace odl
