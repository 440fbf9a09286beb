#pragma once
// The platform's mail composer: whether mail can be sent (a mail application or account is
// set up) and a draft handed to it with recipients, subject, body and attachments. Typed
// service: platform().service<MailComposer>().

#include <functional>
#include <string>
#include <vector>

#include "base/Value.h"

namespace odl {

struct MailAttachment {
  Bytes data;
  std::string mimeType;
  std::string fileName;
};

struct MailDraft {
  std::string subject;
  std::string body;
  bool isHTML = false;
  std::vector<std::string> toRecipients;
  std::vector<std::string> ccRecipients;
  std::vector<std::string> bccRecipients;
  std::vector<MailAttachment> attachments;
};

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposer {
 public:
  virtual ~MailComposer() = default;
  virtual bool canSendMail() const = 0;
  // Shows the draft. `completion` runs once, on the main thread, when the composer is done
  // with it (the user sent, saved or cancelled it, or it was handed to the mail
  // application).
  virtual void presentDraft(const MailDraft& draft,
                            std::function<void(MailComposeResult)> completion) = 0;
};

}  // namespace odl
