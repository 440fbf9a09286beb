#pragma once
// The file-opener plugin: shows a local file in a preview (its default application) or
// offers the applications that can open it. Files are taken from the application's own
// folders and from the files the user chose.

#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"

namespace odl {

class FileOpener2 : public ODLPlugin {
 public:
  FileOpener2();

  void open(const ODLInvokedUrlCommand& command);

  // The type identifier of a file: from the MIME type when it is not empty, else from the
  // extension of the path.
  static std::string uniformTypeIdentifier(const std::string& path, const std::string& mimeType);
  // The file URL of the path argument: built from the path (every "file://" removed) when
  // it holds no percent escapes, else parsed as it is (logging which). Nothing when the
  // text is no URL.
  static std::optional<std::string> fileURLForPathArgument(const std::string& path);

  const std::string& localFile() const { return localFile_; }

 private:
  void openOnMainQueue(const std::optional<std::string>& callbackId, const std::string& path,
                       const std::string& uti, bool showPreview);
  void fail(const std::optional<std::string>& callbackId, const char* message);

  std::string localFile_;
};

}  // namespace odl
