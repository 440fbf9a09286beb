#pragma once
// Hands a URL with which the application was opened to the page's global function
// handleOpenURL, once the page is ready: URLs that arrive before the first page load wait
// for it (only the last one is kept), later ones are delivered at once. The answers of
// sign-ins in the system browser (platform/SignInRedirects.h) never reach the page.

#include <optional>
#include <string>
#include <vector>

#include "bridge/ODLPlugin.h"

namespace odl {

class ODLHandleOpenURL : public ODLPlugin {
 public:
  void pluginInitialize() override;

  void applicationLaunchedWithUrl(const Notification& notification);
  void applicationPageDidLoad(const Notification& notification);
  void processOpenUrl(const std::string& url, bool pageLoaded);

  // The statement that delivers `url` to the page (the URL as a JavaScript string literal).
  static std::string openURLStatement(const std::string& url);

  const std::optional<std::string>& url() const { return url_; }
  bool pageLoaded() const { return pageLoaded_; }

 private:
  std::optional<std::string> url_;
  bool pageLoaded_ = false;
  std::vector<Subscription> subscriptions_;
};

}  // namespace odl
