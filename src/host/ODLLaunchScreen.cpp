/*
 * Maps the script actions "show" and "hide" to the host's showLaunchScreen with true or false;
 * without a host they do nothing, and neither sends a result.
 */
#include "host/ODLLaunchScreen.h"

#include "bridge/ODLClassRegistry.h"

namespace odl {

ODL_REGISTER_CLASS(ODLLaunchScreen)

ODLLaunchScreen::ODLLaunchScreen() {
  registerAction("show", &ODLLaunchScreen::show);
  registerAction("hide", &ODLLaunchScreen::hide);
}

void ODLLaunchScreen::show(const ODLInvokedUrlCommand& command) {
  (void)command;
  if (const auto host = viewController()) host->showLaunchScreen(true);
}

void ODLLaunchScreen::hide(const ODLInvokedUrlCommand& command) {
  (void)command;
  if (const auto host = viewController()) host->showLaunchScreen(false);
}

}  // namespace odl
