#pragma once
// A plugin for the engine tests: records the arguments of every "echo" call and every
// navigation it was asked about, and answers the navigation hook as the test sets.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Value.h"
#include "bridge/ODLInvokedUrlCommand.h"
#include "bridge/ODLPlugin.h"
#include "platform/WebView.h"

namespace odl::test {

class RecordingPlugin : public ODLPlugin {
 public:
  RecordingPlugin() { registerAction("echo", &RecordingPlugin::echo); }
  void echo(const ODLInvokedUrlCommand& command) { commands.push_back(command.arguments()); }
  std::optional<bool> shouldOverrideLoadWithRequest(const URLRequest& request,
                                                    int navigationType) override {
    asked.push_back({request.url, navigationType});
    return answer;
  }

  // What the navigation hook answers (nothing: no opinion).
  std::optional<bool> answer;
  std::vector<std::pair<std::string, int>> asked;
  std::vector<Array> commands;
};

}  // namespace odl::test
