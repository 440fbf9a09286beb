#pragma once
// The e-mail composer plugin: tells whether mail can be sent and opens a pre-filled draft
// in the platform's composer, or hands it to another mail application by URL. Recipients
// must be plain addresses, the application must be named by its URL scheme alone, and a
// draft that could not be handed over is an error for the page, never an OK.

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
  // Hands the draft over by URL and answers `callbackId`: OK when an application took it.
  void openURLFromProperties(const Dictionary& properties,
                             const std::optional<std::string>& callbackId = std::nullopt);
  // Whether "app" names another application by its URL scheme alone ("gmail",
  // "ms-outlook:", "x-mail://"): no path, no file, nothing after the scheme.
  static bool isApplicationScheme(const std::string& app);
  // The first text in "to", "cc" or "bcc" that is not a plain e-mail address.
  static std::optional<std::string> invalidRecipient(const Dictionary& properties);
  // Sends OK without message to the stored command's callback.
  void execCallback();
  void mailComposeControllerDidFinishWithResult(MailComposeResult result);

 private:
  std::weak_ptr<APPEmailComposer> weakSelf();
  std::optional<std::string> callbackId() const;
  void fail(const std::optional<std::string>& callbackId, const std::string& message);

  mutable std::mutex mutex_;
  std::optional<ODLInvokedUrlCommand> command_;
};

}  // namespace odl
