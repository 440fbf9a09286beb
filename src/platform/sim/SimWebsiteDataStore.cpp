// The simulated website data store: keeps the cookies a test puts in and answers on a later
// run-loop turn, as the real one does.

#include "platform/sim/SimWebsiteDataStore.h"

#include <algorithm>

#include "platform/sim/SimNextTurn.h"

namespace odl {

void SimWebsiteDataStore::removeAllWebsiteData(std::function<void()> completion) {
  ++removeAll_;
  cookies_.clear();
  if (completion) postToNextTurn(std::move(completion));
}

void SimWebsiteDataStore::getAllCookies(std::function<void(std::vector<Cookie>)> completion) {
  if (!completion) return;
  postToNextTurn([completion = std::move(completion), cookies = cookies_] { completion(cookies); });
}

void SimWebsiteDataStore::deleteCookie(const Cookie& cookie, std::function<void()> completion) {
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const Cookie& c) {
                                  return c.name == cookie.name && c.domain == cookie.domain &&
                                         c.path == cookie.path;
                                }),
                 cookies_.end());
  if (completion) postToNextTurn(std::move(completion));
}

}  // namespace odl
