#pragma once
// The platform's mail composer: whether mail can be sent (a mail application or account is
// set up) and a draft handed to it with recipients, subject, body and attachments. Typed
// service: platform().service<MailComposer>().

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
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

// Whether `text` is one plain e-mail address, local@domain: letters, digits (and UTF-8
// beyond ASCII) and ".!#$*+/=^_~-" before the "@", dot-separated labels of letters, digits
// and "-" after it. Quotes, commas, blanks, "?", "&", "%", "<", ">" and control characters
// never pass: an address cannot carry a header, an option or a second recipient.
bool isMailAddress(std::string_view text);

// The longest draft URL handed to a mail program: one argument of a program may not exceed
// 128 KiB on Linux, and a longer draft would fail to start it.
inline constexpr std::size_t kMaxMailURLLength = 120 * 1024;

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
