/*
 * Asks the platform whether it can open the URL in argument 0 and gives the answer both as the
 * boolean message and as the status, OK or error.
 */
#include "plugins/device/AppAvailability.h"

#include "bridge/ODLClassRegistry.h"
#include "platform/Platform.h"

namespace odl {

ODL_REGISTER_CLASS(AppAvailability)

AppAvailability::AppAvailability() {
  registerAction("checkAvailability", &AppAvailability::checkAvailability);
}

void AppAvailability::checkAvailability(const ODLInvokedUrlCommand& command) {
  const auto url = command.stringArgument(0);
  // With no text in argument 0 the platform is not asked and the answer is false.
  const bool available = url && platform().application().canOpenURL(*url);
  sendResult(ODLPluginResult::resultWithStatusMessageAsBool(
                 available ? ODLCommandStatus_OK : ODLCommandStatus_ERROR, available),
             command.callbackId());
}

}  // namespace odl
