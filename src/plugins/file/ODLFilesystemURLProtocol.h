#pragma once
// Serves "odlfile" URLs to in-process loads: the HTTP client (through the URL protocol
// registry) and every web view (through a shared scheme handler). A URL whose item can be
// read answers 200 with "Cache-Control: no-cache" and its MIME type as "Content-Type"; any
// other answers 404 with "Cache-Control: no-cache". Nothing is ever cached.

#include <map>
#include <memory>
#include <mutex>

#include "platform/WebView.h"
#include "platform/http/URLProtocol.h"

namespace odl {

class ODLFilesystemURLProtocol {
 public:
  // Installs the handler in URLProtocolRegistry::shared() and the web views' scheme handler
  // on the current platform.
  static void registerProtocol();

  static bool canInitWithRequest(const URLRequest& request);
  static URLRequest canonicalRequestForRequest(const URLRequest& request) { return request; }
  // Equal when the URLs agree after the scheme's ":".
  static bool requestIsCacheEquivalent(const URLRequest& a, const URLRequest& b);
  // Reads the whole item through the file plugin.
  static URLProtocolResponse startLoading(const URLRequest& request);
};

// The web views' handler: reads in the background and streams the item in chunks, one
// chunk in flight at a time, so memory stays bounded whatever the item's size.
class ODLFilesystemSchemeHandler : public URLSchemeHandler,
                                   public std::enable_shared_from_this<ODLFilesystemSchemeHandler> {
 public:
  static constexpr std::int64_t kChunkSize = 1024 * 1024;

  void startURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) override;
  void stopURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) override;

 private:
  struct Stream;
  void readNext(const std::shared_ptr<Stream>& stream);
  void deliver(const std::shared_ptr<Stream>& stream, std::optional<Bytes> data,
               std::optional<std::string> mimeType);
  void finish(const std::shared_ptr<Stream>& stream);

  // Touched on the main thread only.
  std::map<const URLSchemeTask*, std::shared_ptr<Stream>> streams_;
};

}  // namespace odl
