#pragma once
// A file-system URL: the URL it was made from, the name of the file system it belongs to
// and the path inside that file system.
//
//   odlfile://localhost/NAME/PATH[?QUERY]      file system NAME, full path /PATH[?QUERY]
//   assets-library://asset/asset.JPG?id=...    file system "assets-library", full path
//                                              /asset/asset.JPG?id=...
//   anything else                              no file system, no full path

#include <optional>
#include <string>

#include "platform/URL.h"

namespace odl {

inline constexpr const char* kODLFilesystemURLPrefix = "odlfile";
inline constexpr const char* kODLAssetsLibraryScheme = "assets-library";

class ODLFilesystemURL {
 public:
  ODLFilesystemURL() = default;  // all three fields absent
  explicit ODLFilesystemURL(const URL& url);
  // Parses `text` as a URL first; text that is not a URL gives a record without fields.
  explicit ODLFilesystemURL(const std::string& text);

  static ODLFilesystemURL fileSystemURLWithString(const std::string& text) {
    return ODLFilesystemURL(text);
  }
  static ODLFilesystemURL fileSystemURLWithURL(const URL& url) { return ODLFilesystemURL(url); }

  const std::optional<URL>& url() const { return url_; }
  const std::optional<std::string>& fileSystemName() const { return fileSystemName_; }
  // Begins with "/", or is empty for the root of the file system.
  const std::optional<std::string>& fullPath() const { return fullPath_; }

  // "odlfile://localhost/" + file-system name + full path, without any escaping.
  std::string absoluteURL() const;

 private:
  std::optional<URL> url_;
  std::optional<std::string> fileSystemName_;
  std::optional<std::string> fullPath_;
};

}  // namespace odl
