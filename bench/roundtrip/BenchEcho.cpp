// The plugin of the round-trip benchmark, linked only into ondrel_bench: "echo" answers its
// first argument, "finish" ends the run once the page has reported its figure.

#include <gio/gio.h>

#include <chrono>

#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLPluginResult.h"
#include "platform/Platform.h"

namespace odl {

class BenchEcho : public ODLPlugin {
 public:
  BenchEcho() {
    registerAction("echo", &BenchEcho::echo);
    registerAction("finish", &BenchEcho::finish);
  }

  void echo(const ODLInvokedUrlCommand& command) {
    sendResult(ODLPluginResult(ODLCommandStatus_OK, command.argumentAtIndex(0)),
               command.callbackId());
  }

  void finish(const ODLInvokedUrlCommand&) {
    platform().runLoop().postAfter(std::chrono::milliseconds(100), [] {
      if (GApplication* app = g_application_get_default()) g_application_quit(app);
    });
  }
};

ODL_REGISTER_CLASS(BenchEcho)

}  // namespace odl
