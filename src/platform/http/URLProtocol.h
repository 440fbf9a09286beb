#pragma once
// Custom URL schemes answered in-process (the way "odlfile" URLs are read through the file
// plugin). The HTTP client asks this registry before it goes to the network; the GTK web
// context's scheme handlers may use it as well. Handlers run on the thread that asks.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Value.h"
#include "platform/WebView.h"

namespace odl {

struct URLProtocolResponse {
  int statusCode = 200;
  std::map<std::string, std::string> headerFields;
  std::string mimeType;
  Bytes body;
};

class URLProtocolRegistry {
 public:
  using Handler = std::function<URLProtocolResponse(const URLRequest& request)>;

  static URLProtocolRegistry& shared();

  void registerScheme(const std::string& scheme, Handler handler);
  void unregisterScheme(const std::string& scheme);
  // The handler for the URL's scheme (compared case-insensitively), or nothing.
  std::optional<Handler> handlerFor(const std::string& url) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace odl
