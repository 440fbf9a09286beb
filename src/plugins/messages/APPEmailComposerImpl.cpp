/*
 * Turns the page's mail properties into either a `MailDraft` for the composer or a URL for another
 * application, and works out what the device can send. Properties of the wrong type are treated as
 * missing. For a draft, the prefix of an attachment source decides where its bytes come from; a
 * source that yields none is logged and left out, and the draft goes on without it. The URL
 * carries recipients, subject and body but no attachments. The functions keep no state between
 * calls.
 */
#include "plugins/messages/APPEmailComposerImpl.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/Base64.h"
#include "base/Log.h"
#include "platform/AppFolders.h"
#include "platform/MimeTypes.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl {
namespace fs = std::filesystem;
namespace {

bool startsWith(const std::string& text, std::string_view prefix) {
  // `compare` clamps the length to the text, so a text shorter than the prefix is simply unequal.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The search resumes behind the inserted text, so a replacement that contains `part` is not
// replaced again. `part` must not be empty: an empty one would match at every position and the
// loop would not end.
std::string replaceAll(std::string text, const std::string& part, const std::string& with) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + with.size())) {
    text.replace(at, part.size(), with);
  }
  return text;
}

// Directories and other special files are refused. An empty file is a success with zero bytes,
// which differs from the empty optional that means failure.
std::optional<Bytes> readRegularFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Has the return type of the loaders so that they can log and give up in one statement.
std::optional<Bytes> notFound(const std::string& what) {
  log("File not found: " + what);
  return std::nullopt;
}

std::vector<std::string> stringsOf(const Array& values) {
  std::vector<std::string> strings;
  for (const Value& value : values) {
    if (value.isString()) strings.push_back(value.asString());
  }
  return strings;
}

Array arrayFor(const Dictionary& properties, std::string_view key) {
  const Value* value = properties.find(key);
  return value && value->isArray() ? value->asArray() : Array{};
}

std::string stringFor(const Dictionary& properties, std::string_view key) {
  const Value* value = properties.find(key);
  return value && value->isString() ? value->asString() : std::string();
}

// Query values are escaped so that no text can end its part or start another one: only
// unreserved characters and a few harmless delimiters stay as they are.
std::string escapeQueryValue(std::string_view text, std::string_view keep) {
  std::string out;
  // Works byte by byte, so each byte of a UTF-8 character gets its own escape. The bytes must be
  // unsigned, because `isalnum` is undefined for negative values.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-._~").find(c) != std::string_view::npos ||
        keep.find(c) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += strprintf("%%%02X", c);
    }
  }
  return out;
}

std::string joinedRecipients(const Array& recipients) {
  std::string joined;
  for (const auto& recipient : stringsOf(recipients)) {
    // Keeps "+" and "@", which are ordinary in addresses. For subject and body `urlFromProperties`
    // leaves both out of the kept set, so "1+1" becomes "1%2B1" and cannot be read as a space.
    joined += (joined.empty() ? "" : ",") + escapeQueryValue(recipient, "!$'()*+,:;@");
  }
  return joined;
}

}  // namespace

std::string APPEmailComposerImpl::probeURLFor(const std::optional<std::string>& scheme) {
  std::string prefix = scheme ? *scheme : "mailto:";
  if (prefix.find(':') == std::string::npos) prefix += ':';
  return percentEncode(prefix + "?" + kAPPEmailProbeAddress, URLCharacterSet::Fragment);
}

Array APPEmailComposerImpl::canSendMail(const std::optional<std::string>& scheme) {
  const auto composer = platform().service<MailComposer>();
  const bool canSend = composer && composer->canSendMail();
  const std::string probe = probeURLFor(scheme);
  // The application is asked only about a probe that parses, so a malformed scheme gives false.
  // This answer is independent of `canSend`: either can be true alone.
  const bool canOpen = URL::parse(probe) && platform().application().canOpenURL(probe);
  return Array{canSend, canOpen};
}

std::optional<MailDraft> APPEmailComposerImpl::mailComposerFromProperties(
    const Dictionary& properties) {
  const auto composer = platform().service<MailComposer>();
  // Checked first, so no attachment is read for a draft that cannot be sent.
  if (!composer || !composer->canSendMail()) return std::nullopt;
  MailDraft draft;
  setSubject(stringFor(properties, "subject"), draft);
  const Value* isHtml = properties.find("isHtml");
  // Only a real boolean true makes the body HTML; the text "true" or the number 1 leaves it plain.
  setBody(stringFor(properties, "body"), draft, isHtml && isHtml->isBool() && isHtml->asBool());
  setToRecipients(arrayFor(properties, "to"), draft);
  setCcRecipients(arrayFor(properties, "cc"), draft);
  setBccRecipients(arrayFor(properties, "bcc"), draft);
  setAttachments(arrayFor(properties, "attachments"), draft);
  return draft;
}

std::string APPEmailComposerImpl::urlFromProperties(const Dictionary& properties) {
  std::string url = stringFor(properties, "app");
  // "gmail" and "gmail:" both become "gmail://".
  if (url.find("://") == std::string::npos) url += !url.empty() && url.back() == ':' ? "//" : "://";
  std::vector<std::string> parts;
  for (const char* key : {"to", "cc", "bcc"}) {
    const std::string recipients = joinedRecipients(arrayFor(properties, key));
    if (!recipients.empty()) parts.push_back(std::string(key) + "=" + recipients);
  }
  for (const char* key : {"subject", "body"}) {
    const std::string text = stringFor(properties, key);
    if (!text.empty())
      parts.push_back(std::string(key) + "=" + escapeQueryValue(text, "!$'()*,:;"));
  }
  // Attachments are dropped with a log line only; the rest of the draft is still handed over.
  if (!arrayFor(properties, "attachments").empty()) {
    log("The 'mailto' URI Scheme (RFC 2368) does not support attachments.");
  }
  std::string query;
  // Empty values were left out above, so the separators never enclose an empty part. Without any
  // part the URL ends after "://" and has no "?".
  for (const auto& part : parts) query += (query.empty() ? "" : "&") + part;
  return query.empty() ? url : url + "?" + query;
}

void APPEmailComposerImpl::setSubject(const std::string& subject, MailDraft& draft) {
  draft.subject = subject;
}

void APPEmailComposerImpl::setBody(const std::string& body, MailDraft& draft, bool isHTML) {
  draft.body = body;
  draft.isHTML = isHTML;
}

// As with the two setters below, address form is not checked here; `APPEmailComposer::open` does
// that before a draft is built.
void APPEmailComposerImpl::setToRecipients(const Array& recipients, MailDraft& draft) {
  draft.toRecipients = stringsOf(recipients);
}

void APPEmailComposerImpl::setCcRecipients(const Array& recipients, MailDraft& draft) {
  draft.ccRecipients = stringsOf(recipients);
}

void APPEmailComposerImpl::setBccRecipients(const Array& recipients, MailDraft& draft) {
  draft.bccRecipients = stringsOf(recipients);
}

void APPEmailComposerImpl::setAttachments(const Array& sources, MailDraft& draft) {
  for (const auto& source : stringsOf(sources)) {
    auto data = getDataForAttachmentPath(source);
    // One unreadable source does not stop the others.
    if (!data) continue;
    const std::string basename = getBasenameFromAttachmentPath(source);
    const std::string fileName = fs::path(basename).filename().string();
    std::string extension = fs::path(basename).extension().string();
    // `extension()` includes the dot, while the MIME lookup is given "pdf", not ".pdf".
    if (!extension.empty()) extension.erase(0, 1);
    draft.attachments.push_back(
        MailAttachment{std::move(*data), getMimeTypeFromFileExtension(extension), fileName});
  }
}

std::optional<Bytes> APPEmailComposerImpl::getDataForAttachmentPath(const std::string& source) {
  if (startsWith(source, "file:///")) return dataForAbsolutePath(replaceAll(source, "file://", ""));
  if (startsWith(source, "res:")) return dataForResource(source);
  if (startsWith(source, "file://")) return dataForAsset(source);
  if (startsWith(source, "app://")) return dataForAppInternalPath(source);
  if (startsWith(source, "base64:")) return dataFromBase64(source);
  return dataForAbsolutePath(source);
}

std::optional<Bytes> APPEmailComposerImpl::dataForAbsolutePath(const std::string& path) {
  // Device paths are taken from the application's own folders (and files the user chose).
  const auto inside = resolveHandOverFile(path);
  auto data = inside ? readRegularFile(*inside) : std::nullopt;
  return data ? data : notFound(path);
}

std::optional<Bytes> APPEmailComposerImpl::dataForResource(const std::string& source) {
  std::string name = fs::path(source.substr(4)).stem().string();
  if (name == "icon") name = "AppIcon60x60@3x";
  // Images of the bundle are PNG files named after the image, anywhere in the bundle
  // (for example in the asset catalogue).
  const fs::path bundle = platform().mainBundle().bundlePath();
  std::error_code error;
  // The `error_code` forms keep an unreadable folder from throwing; such an error ends the search.
  // A match that cannot be read does not, and the walk goes on. With several images of one name
  // the first one met wins, and the directory order is unspecified.
  for (fs::recursive_directory_iterator it(bundle, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() == name + ".png") {
      if (auto data = readRegularFile(it->path())) return data;
    }
  }
  return notFound(source);
}

std::optional<Bytes> APPEmailComposerImpl::dataForAsset(const std::string& source) {
  const fs::path bundle = platform().mainBundle().bundlePath();
  const std::string relative = replaceAll(source, "file:/", "www");
  const fs::path path = bundle.string() + "/" + relative;
  // The page's own files only: the path may not leave the www folder.
  const auto inside = resolveInsideFolders(path.string(), {bundle / "www"});
  auto data = inside ? readRegularFile(*inside) : std::nullopt;
  return data ? data : notFound(path.string());
}

std::optional<Bytes> APPEmailComposerImpl::dataForAppInternalPath(const std::string&) {
  // The application's own directory is no file: such sources carry no data.
  return notFound(platform().mainBundle().bundlePath().string());
}

std::optional<Bytes> APPEmailComposerImpl::dataFromBase64(const std::string& source) {
  // "base64:NAME//DATA": the name ends at the first "//".
  const auto separator = source.find("//", 7);
  if (separator == std::string::npos || separator == 7) return notFound(source);
  auto data = base64Decode(std::string_view(source).substr(separator + 2));
  return data ? data : notFound(source);
}

std::string APPEmailComposerImpl::getMimeTypeFromFileExtension(const std::string& extension) {
  // Unknown extensions get the general binary type, so an attachment always has a MIME type.
  return MimeTypes::system().typeForExtension(extension).value_or("application/octet-stream");
}

std::string APPEmailComposerImpl::getBasenameFromAttachmentPath(const std::string& source) {
  if (!startsWith(source, "base64:")) return source;
  const auto separator = source.find("//", 7);
  // The count is the length of the name: in "base64:a.txt//DATA" the separator is at 12, and 12 -
  // 7 = 5 characters give "a.txt". Other sources are returned whole, and `setAttachments` cuts
  // them down to the file name.
  return source.substr(7, separator == std::string::npos ? std::string::npos : separator - 7);
}

}  // namespace odl
