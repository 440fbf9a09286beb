#pragma once
// The e-mail composer's workings: availability, the draft for the platform's composer
// (recipients, subject, body, attachments loaded from the page's sources), and the URL
// that hands a draft to another mail application.

#include <optional>
#include <string>

#include "base/Value.h"
#include "platform/MailComposer.h"

namespace odl {

// The sample address the availability probe URL carries.
inline constexpr const char* kAPPEmailProbeAddress = "test@test.de";

class APPEmailComposerImpl {
 public:
  // The scheme to probe ("mailto:" for null; a ":" appended unless there is one) and the
  // probe URL made from it.
  static std::string probeURLFor(const std::optional<std::string>& scheme);
  // [whether the platform composer can send mail, whether the probe URL can be opened].
  // Must run on the main thread (it asks the application object).
  static Array canSendMail(const std::optional<std::string>& scheme);

  // The draft for the platform composer; nothing when it cannot send mail.
  static std::optional<MailDraft> mailComposerFromProperties(const Dictionary& properties);
  // The hand-over URL: "APP://?to=...&cc=...&bcc=...&subject=...&body=...".
  static std::string urlFromProperties(const Dictionary& properties);

  static void setSubject(const std::string& subject, MailDraft& draft);
  static void setBody(const std::string& body, MailDraft& draft, bool isHTML);
  static void setToRecipients(const Array& recipients, MailDraft& draft);
  static void setCcRecipients(const Array& recipients, MailDraft& draft);
  static void setBccRecipients(const Array& recipients, MailDraft& draft);
  static void setAttachments(const Array& sources, MailDraft& draft);

  // The data of an attachment source by its form (file:///, res:, file://, app://,
  // base64:, plain path); nothing, logged as "File not found: ...", when there is none.
  static std::optional<Bytes> getDataForAttachmentPath(const std::string& source);
  static std::optional<Bytes> dataForAbsolutePath(const std::string& path);
  static std::optional<Bytes> dataForResource(const std::string& source);
  static std::optional<Bytes> dataForAsset(const std::string& source);
  static std::optional<Bytes> dataForAppInternalPath(const std::string& source);
  static std::optional<Bytes> dataFromBase64(const std::string& source);
  static std::string getMimeTypeFromFileExtension(const std::string& extension);
  static std::string getBasenameFromAttachmentPath(const std::string& source);
};

}  // namespace odl
