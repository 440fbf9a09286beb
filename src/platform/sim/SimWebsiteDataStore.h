#pragma once
// The simulated website data store: keeps cookies a test puts in, counts removals and answers
// on a later run-loop turn.
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/WebView.h"

namespace odl {

class SimWebsiteDataStore : public WebsiteDataStore {
 public:
  void removeAllWebsiteData(std::function<void()> completion) override;
  void getAllCookies(std::function<void(std::vector<Cookie>)> completion) override;
  void deleteCookie(const Cookie& cookie, std::function<void()> completion) override;
  std::vector<Cookie>& cookies() { return cookies_; }
  std::size_t removeAllCount() const { return removeAll_; }

 private:
  std::vector<Cookie> cookies_;
  std::size_t removeAll_ = 0;
};

}  // namespace odl
