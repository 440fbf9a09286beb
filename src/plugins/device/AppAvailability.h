#pragma once
// The application-availability plugin: tells whether an application handles a URL
// (usually a scheme followed by "://").

#include "bridge/ODLPlugin.h"

namespace odl {

class AppAvailability : public ODLPlugin {
 public:
  AppAvailability();
  void checkAvailability(const ODLInvokedUrlCommand& command);
};

}  // namespace odl
