// The plugin of the round-trip benchmark, linked only into ondrel_bench: "echo" answers its
// first argument, "loadJson" reads and parses a file of the web content folder once and
// "json" answers with that value, "finish" ends the run once the page has reported its
// figures.

#include <gio/gio.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "base/Json.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLPluginResult.h"
#include "platform/Platform.h"

namespace odl {

class BenchEcho : public ODLPlugin {
 public:
  BenchEcho() {
    registerAction("echo", &BenchEcho::echo);
    registerAction("loadJson", &BenchEcho::loadJson);
    registerAction("json", &BenchEcho::json);
    registerAction("finish", &BenchEcho::finish);
  }

  void echo(const ODLInvokedUrlCommand& command) {
    sendResult(ODLPluginResult(ODLCommandStatus_OK, command.argumentAtIndex(0)),
               command.callbackId());
  }

  void loadJson(const ODLInvokedUrlCommand& command) {
    const auto path = commandDelegate()->pathForResource(command.argumentAtIndex(0).asString());
    std::ifstream in(path.value_or(""), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    json_ = parseJson(text).toOptional();
    sendResult(ODLPluginResult::resultWithStatusMessageAsNSUInteger(
                   json_ ? ODLCommandStatus_OK : ODLCommandStatus_ERROR, text.size()),
               command.callbackId());
  }

  void json(const ODLInvokedUrlCommand& command) {
    // Handed over, as a plugin hands over a value it built for the answer.
    sendResult(ODLPluginResult(ODLCommandStatus_OK, std::exchange(json_, std::nullopt)),
               command.callbackId());
  }

  void finish(const ODLInvokedUrlCommand&) {
    platform().runLoop().postAfter(std::chrono::milliseconds(100), [] {
      if (GApplication* app = g_application_get_default()) g_application_quit(app);
    });
  }

 private:
  std::optional<Value> json_;
};

ODL_REGISTER_CLASS(BenchEcho)

}  // namespace odl
