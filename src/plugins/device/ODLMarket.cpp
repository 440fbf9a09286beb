/*
 * Turns the identifier in the first argument into a store URL and asks the application to open it.
 * The argument is checked on a background task, the opening is posted to the run loop, and the
 * outcome comes back through a completion callback. Each stage holds the plugin weakly, so once
 * the plugin is gone no result is sent.
 */
#include "plugins/device/ODLMarket.h"

#include <cmath>

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl {

ODL_REGISTER_CLASS(ODLMarket)

namespace {

constexpr const char* kStorePageNotOpened = "The store page could not be opened";

// A store identifier given as text, or as a whole number.
std::optional<std::string> identifierOf(const Value& value) {
  if (value.isString() && !value.asString().empty()) return value.asString();
  if (value.isNumber()) {
    const double number = value.asDouble();
    // Only non-negative whole numbers pass: 12345.0 becomes "12345", without decimal point or
    // exponent, while 12.5, -1, NaN and infinity are refused.
    if (std::isfinite(number) && number >= 0 && number == std::floor(number)) {
      return strprintf("%.0f", number);
    }
  }
  return std::nullopt;
}

}  // namespace

ODLMarket::ODLMarket() {
  registerAction("open", &ODLMarket::open);
}

std::string ODLMarket::storeURLFor(const std::string& identifier) {
  return std::string("itms-apps://") + kODLMarketStoreHost + "/app/" +
         percentEncode(identifier, URLCharacterSet::PathComponent);
}

void ODLMarket::open(const ODLInvokedUrlCommand& command) {
  const auto delegate = commandDelegate();
  if (!delegate) return;
  const std::weak_ptr<ODLMarket> weak = std::static_pointer_cast<ODLMarket>(shared_from_this());
  delegate->runInBackground([weak, command] {
    const auto self = weak.lock();
    if (!self) return;
    const auto identifier = identifierOf(command.argumentAtIndex(0));
    // Empty text and values that are neither text nor an accepted number end here, before any URL
    // is built.
    if (!identifier) {
      self->sendResult(ODLPluginResult::resultWithStatusMessageAsString(
                           ODLCommandStatus_ERROR, "Invalid application id: null was found"),
                       command.callbackId());
      return;
    }
    // The page learns whether the store page opened: a failure is no success.
    platform().runLoop().post([weak, url = storeURLFor(*identifier), command] {
      platform().application().openURL(url, {}, [weak, command](bool opened) {
        // The plugin may have been released while the URL was being opened, so it is looked up
        // again.
        const auto self = weak.lock();
        if (!self) return;
        self->sendResult(opened ? ODLPluginResult::resultWithStatus(ODLCommandStatus_OK)
                                : ODLPluginResult::resultWithStatusMessageAsString(
                                      ODLCommandStatus_ERROR, kStorePageNotOpened),
                         command.callbackId());
      });
    });
  });
}

}  // namespace odl
