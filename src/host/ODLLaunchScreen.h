#pragma once
// Lets the web content fade the launch view in ("show") and out ("hide") through the host.

#include "bridge/ODLPlugin.h"

namespace odl {

class ODLLaunchScreen : public ODLPlugin {
 public:
  ODLLaunchScreen();
  void show(const ODLInvokedUrlCommand& command);
  void hide(const ODLInvokedUrlCommand& command);
};

}  // namespace odl
