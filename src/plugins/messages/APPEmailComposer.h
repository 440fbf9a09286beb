#pragma once
// The e-mail composer plugin: tells whether mail can be sent and opens a pre-filled draft
// in the platform's composer, or hands it to another mail application by URL.

#include <mutex>
#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"
#include "platform/MailComposer.h"

namespace odl {

class APPEmailComposer : public ODLPlugin {
 public:
  APPEmailComposer();

  void isAvailable(const ODLInvokedUrlCommand& command);
  void open(const ODLInvokedUrlCommand& command);

  // True when the "app" value begins with "mailto".
  static bool canUseAppleMail(const std::string& app);
  void presentMailComposerFromProperties(const Dictionary& properties);
  void openURLFromProperties(const Dictionary& properties);
  // Sends OK without message to the stored command's callback.
  void execCallback();
  void mailComposeControllerDidFinishWithResult(MailComposeResult result);

 private:
  std::weak_ptr<APPEmailComposer> weakSelf();
  std::optional<std::string> callbackId() const;

  mutable std::mutex mutex_;
  std::optional<ODLInvokedUrlCommand> command_;
};

}  // namespace odl
