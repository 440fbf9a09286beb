#pragma once
// The launcher plugin: tells whether an application can open a URL and opens it.

#include "bridge/ODLPlugin.h"

namespace odl {

class Launcher : public ODLPlugin {
 public:
  Launcher();
  void canLaunch(const ODLInvokedUrlCommand& command);
  void launch(const ODLInvokedUrlCommand& command);

 private:
  // The "uri" of argument 0 when an application can open it; otherwise answers the error.
  std::optional<std::string> launchableURI(const ODLInvokedUrlCommand& command);
};

}  // namespace odl
