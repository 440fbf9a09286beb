#include "wkengine/QNBAssetHandler.h"

#include "base/Log.h"
#include "platform/AppFolders.h"
#include "platform/ReadableFile.h"
#include "platform/URL.h"
#include "webview/BridgeScript.h"
#include "webview/ODLEngineSupport.h"
#include "webview/ODLURLSchemeHandler.h"

namespace odl {

QNBAssetHandler::QNBAssetHandler(std::optional<std::string> basePath, std::string scheme)
    : basePath_(std::move(basePath)), scheme_(std::move(scheme)) {}

std::string QNBAssetHandler::getMimeType(const std::string& fileExtension) {
  return ODLURLSchemeHandler::getMimeType(fileExtension);
}

bool QNBAssetHandler::isMediaExtension(const std::string& pathExtension) {
  return ODLURLSchemeHandler::isMediaExtension(pathExtension);
}

std::optional<std::string> QNBAssetHandler::filePathForURL(const std::string& requestURL) const {
  const auto url = URL::parse(requestURL);
  if (!url || url->scheme() != scheme_) return std::nullopt;
  const std::string path = url->path();
  // An escaped NUL would cut the name short at the system call ("index.html%00.png").
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (path.starts_with(ODLURLSchemeHandler::kAppFilePrefix)) {
    return ODLURLSchemeHandler::appFilePathOfURLPath(path);
  }
  // Without a base folder there is nothing to serve (joining onto "" would name files at
  // the root of the file system).
  if (!basePath_ || basePath_->empty()) return std::nullopt;
  const bool route = path.empty() || path == "/" || url->pathExtension().empty();
  const auto inside = pathInsideFolder(*basePath_, route ? "index.html" : path);
  if (!inside) return std::nullopt;
  // A symbolic link inside the folder may not lead out of the application's folders.
  if (!resolveInsideApplicationFolders(*inside)) return std::nullopt;
  return inside;
}

void QNBAssetHandler::startURLSchemeTask(WebView& webView,
                                         const std::shared_ptr<URLSchemeTask>& task) {
  (void)webView;
  if (!task) return;
  const std::string requestURL = task->request().url;
  const auto url = URL::parse(requestURL);
  const std::string extension = url ? url->pathExtension() : std::string();
  const auto filePath = filePathForURL(requestURL);
  const auto file = filePath ? ReadableFile::openRegular(*filePath) : nullptr;
  if (!file && url && url->scheme() == scheme_ && url->path() == kBridgeScriptPath) {
    // The served folder has no ondrel.js: the host's own copy of the bridge answers.
    ODLURLSchemeHandler::sendBridgeScript(*task, requestURL);
    return;
  }
  if (!file && url && url->scheme() == scheme_ &&
      sendPluginPageScript(*task, requestURL, url->path())) {
    return;
  }
  ODLURLSchemeHandler::sendFileResponse(task, requestURL, file, getMimeType(extension),
                                        isMediaExtension(extension));
}

void QNBAssetHandler::stopURLSchemeTask(WebView& webView,
                                        const std::shared_ptr<URLSchemeTask>& task) {
  (void)webView, (void)task;
  log("stop");
}

}  // namespace odl
