#pragma once
// The file-picker plugin: lets the user choose one document of given types and answers
// with its path, or "canceled".

#include <optional>
#include <string>
#include <vector>

#include "bridge/ODLPlugin.h"

namespace odl {

class FilePicker : public ODLPlugin {
 public:
  FilePicker();

  void isAvailable(const ODLInvokedUrlCommand& command);
  void pickFile(const ODLInvokedUrlCommand& command);

  // The document types of argument 0: null gives "public.data", a string that one type,
  // a list of strings the list. Nothing for anything else.
  static std::optional<std::vector<std::string>> documentTypesFrom(const Value& argument);

  const std::optional<ODLInvokedUrlCommand>& command() const { return command_; }
  const std::optional<ODLPluginResult>& pluginResult() const { return pluginResult_; }

 private:
  void documentPicked(const std::optional<std::string>& path);
  void sendToCommand(ODLPluginResult result);

  std::optional<ODLInvokedUrlCommand> command_;
  std::optional<ODLPluginResult> pluginResult_;
};

}  // namespace odl
