/*
 * Presents a local file named by the page, either as a preview or in a menu of applications. The
 * command handler reads the arguments and settles the type, then posts the rest to the run loop,
 * where the text becomes a file URL, the URL a resolved path, and the path is given to the
 * platform's document interaction service. The checks run in a fixed order, and the first that
 * fails sends the one error answer and ends the request.
 */
#include "plugins/device/FileOpener2.h"

#include <filesystem>

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "platform/AppFolders.h"
#include "platform/DocumentPicker.h"
#include "platform/MimeTypes.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl {

ODL_REGISTER_CLASS(FileOpener2)

namespace {

std::string removeAll(std::string text, const std::string& part) {
  // The part must not be empty: find would match it at the same place for ever. The index stays
  // put after a cut because the following text has moved up to it.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

}  // namespace

FileOpener2::FileOpener2() {
  registerAction("open", &FileOpener2::open);
}

std::string FileOpener2::uniformTypeIdentifier(const std::string& path,
                                               const std::string& mimeType) {
  if (!mimeType.empty()) return documentTypeForMimeType(mimeType);
  // Only the text after the last dot counts: "a.tar.gz" is looked up as "gz". No dot, or an
  // extension without a known MIME type, gives "public.data".
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return "public.data";
  const auto mime = MimeTypes::system().typeForExtension(path.substr(dot + 1));
  return mime ? documentTypeForMimeType(*mime) : "public.data";
}

std::optional<std::string> FileOpener2::fileURLForPathArgument(const std::string& path) {
  if (percentDecode(path) == path) {
    log("Path parameter not encoded. Building file URL encoding it...");
    return URL::fileURLWithPath(removeAll(path, "file://")).absoluteString();
  }
  log("Path parameter already encoded. Building file URL without encoding it...");
  const auto url = URL::parse(path);
  if (!url) return std::nullopt;
  return url->absoluteString();
}

void FileOpener2::open(const ODLInvokedUrlCommand& command) {
  const std::string path = command.stringArgument(0).value_or("");
  const std::string mimeType = command.stringArgument(1).value_or("");
  // Preview is the default, both when argument 2 is left out and when it gives no boolean.
  const bool showPreview =
      command.arguments().size() > 2 ? command.boolArgument(2).value_or(true) : true;
  const std::string uti = uniformTypeIdentifier(path, mimeType);
  const std::weak_ptr<FileOpener2> weak = std::static_pointer_cast<FileOpener2>(shared_from_this());
  platform().runLoop().post([weak, callbackId = command.callbackId(), path, uti, showPreview] {
    if (const auto self = weak.lock()) self->openOnMainQueue(callbackId, path, uti, showPreview);
  });
}

void FileOpener2::openOnMainQueue(const std::optional<std::string>& callbackId,
                                  const std::string& path, const std::string& uti,
                                  bool showPreview) {
  const auto urlText = fileURLForPathArgument(path);
  const auto url = urlText ? URL::parse(*urlText) : std::nullopt;
  // Escaped text may parse as a URL of some other scheme; it gets the same answer as a missing
  // file.
  if (!url || !url->isFileURL()) return fail(callbackId, "File does not exist");
  log("looking for file at " + url->absoluteString());
  localFile_ = url->path();
  std::error_code error;
  // The steps below use this resolved path and not localFile_, so the file that is checked is also
  // the one presented. With the error code passed in, exists returns false on a file system error
  // instead of throwing.
  const auto inside = resolveHandOverFile(localFile_);
  if (!inside || !std::filesystem::exists(*inside, error)) {
    return fail(callbackId, "File does not exist");
  }
  // Desktop entries, scripts and programs are run by their "default application": never
  // handed over, whoever wrote them.
  if (isRunnableFile(*inside)) {
    log("FileOpener2: refusing to open a program, a script or a desktop entry: " +
        inside->string());
    return fail(callbackId, "Could not handle UTI");
  }
  const auto interaction = platform().service<DocumentInteraction>();
  // A platform without the service and a presentation that fails give the page the same message.
  const bool presented =
      interaction && (showPreview ? interaction->presentPreview(inside->string(), uti)
                                  : interaction->presentOpenInMenu(inside->string(), uti));
  if (!presented) return fail(callbackId, "Could not handle UTI");
  sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, ""), callbackId);
}

void FileOpener2::fail(const std::optional<std::string>& callbackId, const char* message) {
  sendResult(ODLPluginResult::resultWithStatusMessageAsDictionary(
                 ODLCommandStatus_ERROR, Dictionary{{"status", "9"}, {"message", message}}),
             callbackId);
}

}  // namespace odl
