#pragma once
// The alternative engine's scheme handler: answers every request of its custom scheme
// (quenby://localhost by default) from a base folder that the engine chooses and may switch
// while the application runs (the bundle's www folder or a deployed web snapshot). Routes
// without an extension get the folder's index.html; "/_app_file_" paths name files inside
// the application's own folders. Files are streamed; nothing outside is ever served.

#include <memory>
#include <optional>
#include <string>

#include "platform/WebView.h"

namespace odl {

class QNBAssetHandler : public URLSchemeHandler {
 public:
  // Serves `scheme` requests from the folder `basePath` (www/ when none is set yet).
  QNBAssetHandler(std::optional<std::string> basePath, std::string scheme);

  // Requests started from now on are served from `path`.
  void setAssetPath(std::string path) { basePath_ = std::move(path); }
  const std::optional<std::string>& basePath() const { return basePath_; }
  const std::string& scheme() const { return scheme_; }

  void startURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) override;
  void stopURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) override;

  static std::string getMimeType(const std::string& fileExtension);
  static bool isMediaExtension(const std::string& pathExtension);

  // The file a request URL names: inside the base folder (no ".." or link out of the
  // application's folders), or behind "/_app_file_" inside the application's folders.
  // Nothing for another scheme, a missing base folder or a path that escapes.
  std::optional<std::string> filePathForURL(const std::string& requestURL) const;

 private:
  std::optional<std::string> basePath_;
  std::string scheme_;
};

}  // namespace odl
