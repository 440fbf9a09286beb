#pragma once
// Web views that can let a navigation go on only as a download: WebKit turns a link with a
// "download" attribute into a download only once its navigation was allowed, so a
// navigation that the allow lists refuse but that may be a download (a blob: or data: URL)
// is allowed this way, and the web view refuses its page if it does not become one. Web
// views without this ability cancel such navigations.

#include <string>

namespace odl {

class DownloadOnlyNavigations {
 public:
  virtual ~DownloadOnlyNavigations() = default;
  // The next navigation to `url` may become a download; no page may load from it.
  virtual void allowOnlyAsDownload(const std::string& url) = 0;
};

}  // namespace odl
