#pragma once
// Dialogs of the simulated backend: every presented alert is recorded; a test answers it
// by pressing a button, or lets a responder or the unattended answers store answer it.
// Install with SimDialogs::install(platform) (provides the platform's `Dialogs` service).

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace odl {

class Platform;

class SimDialogs : public Dialogs {
 public:
  // Creates a SimDialogs and provides it as `platform`'s Dialogs service.
  static std::shared_ptr<SimDialogs> install(Platform& platform);

  // Answers come from, in this order: the unattended answers store, the responder, and
  // otherwise the alert stays pending until the test presses a button. Automatic answers
  // complete on the next run-loop turn, as a real dialog answers after being shown.
  void presentAlert(const AlertRequest& request,
                    std::function<void(const AlertResult&)> completion) override;

  // A responder returns the result for a request, or nothing to leave it pending.
  using Responder = std::function<std::optional<AlertResult>(const AlertRequest&)>;
  void setResponder(Responder responder) { responder_ = std::move(responder); }

  // Every alert presented so far, oldest first.
  const std::vector<AlertRequest>& presented() const { return presented_; }
  std::size_t pendingCount() const { return pending_.size(); }
  // The oldest alert still waiting for a button; nothing when none waits.
  std::optional<AlertRequest> pendingAlert() const;
  // Presses a button of the oldest pending alert (completion runs at once). False when no
  // alert is pending or no button has that index / name (identifier or title).
  bool press(std::size_t buttonIndex, std::optional<std::string> text = std::nullopt);
  bool pressButton(const std::string& name, std::optional<std::string> text = std::nullopt);

 private:
  struct Pending {
    AlertRequest request;
    std::function<void(const AlertResult&)> completion;
  };
  void completeLater(std::function<void(const AlertResult&)> completion, AlertResult result);

  Responder responder_;
  std::vector<AlertRequest> presented_;
  std::deque<Pending> pending_;
};

}  // namespace odl
