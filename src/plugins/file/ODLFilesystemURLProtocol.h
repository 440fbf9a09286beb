#pragma once
// Serves "odlfile" URLs to in-process loads: the HTTP client (through the URL protocol
// registry), as file transfers and native HTTP uploads use them. A URL whose item can be
// read answers 200 with "Cache-Control: no-cache" and its MIME type as "Content-Type"; any
// other answers 404 with "Cache-Control: no-cache". Nothing is ever cached. Web views do
// not serve the scheme: a page reaches files only through the file plugin's actions, so an
// image or a frame that names an "odlfile" URL loads nothing.

#include "platform/WebView.h"
#include "platform/http/URLProtocol.h"

namespace odl {

class ODLFilesystemURLProtocol {
 public:
  // Installs the handler in URLProtocolRegistry::shared().
  static void registerProtocol();

  static bool canInitWithRequest(const URLRequest& request);
  static URLRequest canonicalRequestForRequest(const URLRequest& request) { return request; }
  // Equal when the URLs agree after the scheme's ":".
  static bool requestIsCacheEquivalent(const URLRequest& a, const URLRequest& b);
  // Reads the whole item through the file plugin.
  static URLProtocolResponse startLoading(const URLRequest& request);
};

}  // namespace odl
