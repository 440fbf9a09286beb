/*
 * Records each alert, then either posts an automatic answer to the run loop or queues the alert
 * with its completion until a button press takes it from the front. Several waiting alerts are
 * therefore answered in the order they were presented.
 */
#include "platform/sim/SimDialogs.h"

#include "platform/Platform.h"

namespace odl {

std::shared_ptr<SimDialogs> SimDialogs::install(Platform& platform) {
  auto dialogs = std::make_shared<SimDialogs>();
  platform.provide<Dialogs>(dialogs);
  return dialogs;
}

void SimDialogs::presentAlert(const AlertRequest& request,
                              std::function<void(const AlertResult&)> completion) {
  presented_.push_back(request);
  if (auto result = unattendedAlertResult(request)) {
    completeLater(std::move(completion), std::move(*result));
    return;
  }
  if (responder_) {
    if (auto result = responder_(request)) {
      completeLater(std::move(completion), std::move(*result));
      return;
    }
  }
  pending_.push_back(Pending{request, std::move(completion)});
}

void SimDialogs::completeLater(std::function<void(const AlertResult&)> completion,
                               AlertResult result) {
  // Posts to the current platform's loop, since the object keeps no reference to the platform
  // given to install.
  platform().runLoop().post([completion = std::move(completion), result = std::move(result)] {
    if (completion) completion(result);
  });
}

std::optional<AlertRequest> SimDialogs::pendingAlert() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.front().request;
}

bool SimDialogs::press(std::size_t buttonIndex, std::optional<std::string> text) {
  if (pending_.empty()) return false;
  // The index counts the effective buttons: with two of them, 2 is refused and the alert stays
  // pending.
  if (buttonIndex >= effectiveButtons(pending_.front().request).size()) return false;
  // The alert leaves the queue before its completion runs, so a completion that presents or
  // presses again works on the remaining alerts.
  Pending alert = std::move(pending_.front());
  pending_.pop_front();
  if (!alert.request.textFieldText) text.reset();
  if (alert.completion) alert.completion(AlertResult{buttonIndex, std::move(text)});
  return true;
}

bool SimDialogs::pressButton(const std::string& name, std::optional<std::string> text) {
  if (pending_.empty()) return false;
  const auto buttons = effectiveButtons(pending_.front().request);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].answerName() == name || buttons[i].title == name) {
      return press(i, std::move(text));
    }
  }
  return false;
}

}  // namespace odl
