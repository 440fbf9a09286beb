#pragma once
// The console plugin: writes the web content's console lines to the system log.

#include "bridge/ODLPlugin.h"

namespace odl {

class ODLLogger : public ODLPlugin {
 public:
  ODLLogger();

  // Argument 0: level ("LOG", "WARN", ...); argument 1: message. Sends no result.
  void logLevel(const ODLInvokedUrlCommand& command);
};

}  // namespace odl
