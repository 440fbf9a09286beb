#pragma once
// The vibration plugin: plays the platform's vibration sound (on a desktop, the display's
// bell) and sends no answer.

#include "bridge/ODLPlugin.h"

namespace odl {

class ODLVibration : public ODLPlugin {
 public:
  ODLVibration();
  void vibrate(const ODLInvokedUrlCommand& command);
};

}  // namespace odl
