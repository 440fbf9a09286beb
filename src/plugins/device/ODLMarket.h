#pragma once
// The store-page plugin: opens the application store's page of an application.

#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"

namespace odl {

// The host of the store page URL.
inline constexpr const char* kODLMarketStoreHost = "apps.apple.com";

class ODLMarket : public ODLPlugin {
 public:
  ODLMarket();
  void open(const ODLInvokedUrlCommand& command);
  // "itms-apps://HOST/app/ID" with the identifier percent-encoded as one path component.
  static std::string storeURLFor(const std::string& identifier);
};

}  // namespace odl
