/*
 * Turns a number into a tel: URL and opens it, moving between threads on the way: the checks run
 * in the background, the opening is posted to the run loop, and the result is sent from the
 * completion callback. Each stage holds the plugin weakly and looks it up again before answering,
 * so a plugin destroyed in between gets no more calls.
 */
#include "plugins/device/CFCallNumber.h"

#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl {

ODL_REGISTER_CLASS(CFCallNumber)

CFCallNumber::CFCallNumber() {
  registerAction("callNumber", &CFCallNumber::callNumber);
  registerAction("isCallSupported", &CFCallNumber::isCallSupported);
}

bool CFCallNumber::available() {
  return platform().application().canOpenURL("tel://");
}

std::optional<std::string> CFCallNumber::telephoneURLFor(const std::string& number) {
  // Escaping comes first, then the prefix: "555 1234" becomes "555%201234" and then
  // "tel:555%201234".
  std::string url = percentEncode(number, URLCharacterSet::Query);
  if (url.rfind("tel:", 0) != 0) url = "tel:" + url;
  // An empty number leaves the bare "tel:", which is refused by name and not left to the parser.
  if (url == "tel:" || !URL::parse(url)) return std::nullopt;
  return url;
}

void CFCallNumber::callNumber(const ODLInvokedUrlCommand& command) {
  const auto delegate = commandDelegate();
  if (!delegate) return;
  const std::weak_ptr<CFCallNumber> weak =
      std::static_pointer_cast<CFCallNumber>(shared_from_this());
  // The command is copied into the task, since the caller's reference may be gone when it runs.
  delegate->runInBackground([weak, command] {
    const auto self = weak.lock();
    if (!self) return;
    const auto callbackId = command.callbackId();
    auto fail = [&](const char* message) {
      self->sendResult(
          ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, message),
          callbackId);
    };
    const auto number = command.stringArgument(0);
    const auto url = number ? telephoneURLFor(*number) : std::nullopt;
    // Tested before the URL, so a device that cannot call reports that even when the number is bad
    // too.
    if (!available()) return fail("NoFeatureCallSupported");
    if (!url) return fail("CouldNotCallPhoneNumber");
    // Opening a URL is user-interface work: it happens on the main thread.
    platform().runLoop().post([weak, url = *url, callbackId] {
      // The answer waits for this callback, so OK means the URL was opened, not merely that
      // opening was requested.
      platform().application().openURL(url, {}, [weak, callbackId](bool opened) {
        const auto plugin = weak.lock();
        if (!plugin) return;
        plugin->sendResult(opened ? ODLPluginResult::resultWithStatus(ODLCommandStatus_OK)
                                  : ODLPluginResult::resultWithStatusMessageAsString(
                                        ODLCommandStatus_ERROR, "CouldNotCallPhoneNumber"),
                           callbackId);
      });
    });
  });
}

void CFCallNumber::isCallSupported(const ODLInvokedUrlCommand& command) {
  const auto delegate = commandDelegate();
  if (!delegate) return;
  const std::weak_ptr<CFCallNumber> weak =
      std::static_pointer_cast<CFCallNumber>(shared_from_this());
  delegate->runInBackground([weak, callbackId = command.callbackId()] {
    if (const auto self = weak.lock()) {
      self->sendResult(
          ODLPluginResult::resultWithStatusMessageAsBool(ODLCommandStatus_OK, available()),
          callbackId);
    }
  });
}

}  // namespace odl
