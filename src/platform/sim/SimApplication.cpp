// The simulated application object and website data store: they record what was asked and
// answer on a later run-loop turn, as the real ones do.

#include <algorithm>

#include "platform/URL.h"
#include "platform/sim/SimPlatform.h"

namespace odl {
namespace {

// Runs `task` on the next turn of the current platform's loop (at once without a platform).
void later(std::function<void()> task) {
  if (hasPlatform()) {
    platform().runLoop().post(std::move(task));
  } else {
    task();
  }
}

}  // namespace

void SimApplication::openURL(const std::string& url, const Dictionary&,
                             std::function<void(bool)> completion) {
  opened_.push_back(url);
  if (!completion) return;
  later([completion = std::move(completion), opened = openResult_] { completion(opened); });
}

bool SimApplication::canOpenURL(const std::string& url) const {
  std::string scheme = schemeOfURLText(url);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto it = schemes_.find(scheme);
  return it == schemes_.end() ? canOpen_ : it->second;
}

void SimWebsiteDataStore::removeAllWebsiteData(std::function<void()> completion) {
  ++removeAll_;
  cookies_.clear();
  if (completion) later(std::move(completion));
}

void SimWebsiteDataStore::getAllCookies(std::function<void(std::vector<Cookie>)> completion) {
  if (!completion) return;
  later([completion = std::move(completion), cookies = cookies_] { completion(cookies); });
}

void SimWebsiteDataStore::deleteCookie(const Cookie& cookie, std::function<void()> completion) {
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const Cookie& c) {
                                  return c.name == cookie.name && c.domain == cookie.domain &&
                                         c.path == cookie.path;
                                }),
                 cookies_.end());
  if (completion) later(std::move(completion));
}

}  // namespace odl
