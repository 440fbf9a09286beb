#pragma once
// Serves the web content under the application scheme (app://localhost by default): plugins
// may take a request first; otherwise the file comes from the bundle's web folder (routes
// without an extension get the start page) or, under "/_app_file_", from an absolute path
// inside the application's own folders. Only regular files are served, read in pieces.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/ODLHost.h"
#include "platform/ByteRange.h"
#include "platform/ReadableFile.h"
#include "platform/URL.h"
#include "platform/WebView.h"

namespace odl {

class ODLPlugin;

class ODLURLSchemeHandler : public URLSchemeHandler {
 public:
  // Serves the application scheme for the host `viewController` (its www folder, the
  // device files under /_app_file_ and the host's own scripts); held weakly.
  explicit ODLURLSchemeHandler(std::weak_ptr<ODLHost> viewController);

  void startURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) override;
  void stopURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) override;

  // "text/html" for no extension, the type database's answer, else "application/octet-stream".
  static std::string getMimeType(const std::string& fileExtension);
  static bool isMediaExtension(const std::string& pathExtension);

  // The path prefix that names an absolute file on the device.
  static constexpr const char* kAppFilePrefix = "/_app_file_";

  // The device file that a "/_app_file_" path names, with links and ".." resolved, when it
  // lies inside the application's folders; nothing for every other path.
  static std::optional<std::string> appFilePath(std::string_view path);
  // appFilePath of a URL path that begins with "/_app_file_", every occurrence of the
  // prefix removed first.
  static std::optional<std::string> appFilePathOfURLPath(std::string urlPath);

  // Sends the bytes of `slice` of the file to the task in pieces, read by position.
  static void sendBody(URLSchemeTask& task, const ReadableFile& file, ByteSlice slice);

  // Answers the task with `file` (nothing: 404) and finishes it, honouring one byte range
  // of the request ("Range": 206 with the slice, 416 when it lies past the end): a whole
  // media file gets a plain response with its length, everything else an HTTP response
  // with "Content-Type", "Cache-Control: no-cache", "Content-Length" and, for files,
  // "Accept-Ranges: bytes" (and "Content-Range" for a slice). The body is streamed where
  // the task can take a file.
  static void sendFileResponse(const std::shared_ptr<URLSchemeTask>& task,
                               const std::string& requestURL,
                               const std::shared_ptr<ReadableFile>& file,
                               const std::string& mimeType, bool media);

  // "/ondrel.js" answered with the host's compiled-in copy of the page-side bridge.
  static void sendBridgeScript(URLSchemeTask& task, const std::string& requestURL);

  std::shared_ptr<ODLPlugin> schemePlugin() const { return schemePlugin_.lock(); }

  // The file this handler serves for `url` by itself (no plugin asked), or nothing: what
  // the media relay serves for the application's scheme.
  std::optional<std::filesystem::path> servedFilePath(const std::string& url) const;

 private:
  // True when a plugin took the task; `schemePlugin_` is left at the last plugin looked at.
  bool offerToPlugins(const ODLHost& host, const std::shared_ptr<URLSchemeTask>& task);
  // The file a request names, or nothing when it names none (wrong scheme, a web path
  // that climbs out of the web folder).
  std::optional<std::string> filePathFor(const ODLHost& host, const std::string& requestURL) const;
  // "/ondrel.js" on the application's scheme: served from the host when www/ has none.
  static bool servesBridgeScript(const ODLHost& host, const URL& url);

  std::weak_ptr<ODLHost> viewController_;
  // The plugin consulted last; it receives stop requests. Held weakly: the host owns the
  // plugins, and the engine (itself a plugin) owns this handler.
  std::weak_ptr<ODLPlugin> schemePlugin_;
};

}  // namespace odl
