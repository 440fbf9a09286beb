/*
 * Lets the user pick a document through the platform's picker and answers the page when the pick
 * ends. pickFile stores the command, checks the types and then the picker, and passes on a
 * callback that leads to documentPicked. Refusals, cancelling and success all answer through
 * sendToCommand, which takes the callback id from the stored command.
 */
#include "plugins/device/FilePicker.h"

#include "bridge/ODLClassRegistry.h"
#include "platform/AppFolders.h"
#include "platform/DocumentPicker.h"
#include "platform/Platform.h"

namespace odl {

ODL_REGISTER_CLASS(FilePicker)

FilePicker::FilePicker() {
  registerAction("isAvailable", &FilePicker::isAvailable);
  registerAction("pickFile", &FilePicker::pickFile);
}

std::optional<std::vector<std::string>> FilePicker::documentTypesFrom(const Value& argument) {
  if (argument.isNull()) return std::vector<std::string>{"public.data"};
  if (argument.isString()) return std::vector<std::string>{argument.asString()};
  if (!argument.isArray()) return std::nullopt;
  std::vector<std::string> types;
  for (const Value& type : argument.asArray()) {
    // One element that is not a string voids the whole list. An empty list is returned as it is.
    if (!type.isString()) return std::nullopt;
    types.push_back(type.asString());
  }
  return types;
}

void FilePicker::isAvailable(const ODLInvokedUrlCommand& command) {
  const bool available = platform().service<DocumentPicker>() != nullptr;
  sendResult(ODLPluginResult::resultWithStatusMessageAsBool(ODLCommandStatus_OK, available),
             command.callbackId());
}

void FilePicker::pickFile(const ODLInvokedUrlCommand& command) {
  // Stored before the first check, because even the early refusals find their callback id here.
  command_ = command;
  const auto types = documentTypesFrom(command.argumentAtIndex(0));
  if (!types) {
    sendToCommand(
        ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, "not supported"));
    return;
  }
  const auto picker = platform().service<DocumentPicker>();
  if (!picker) {
    sendToCommand(ODLPluginResult::resultWithStatusMessageAsString(
        ODLCommandStatus_ERROR, "your device can't show the file picker"));
    return;
  }
  // Marks the request as open in pluginResult_ while the picker is up; sendToCommand later
  // replaces it with the final result.
  ODLPluginResult waiting = ODLPluginResult::resultWithStatus(ODLCommandStatus_NO_RESULT);
  waiting.setKeepCallbackAsBool(true);
  pluginResult_ = waiting;
  // The picker may call back after the plugin is gone, and the choice is then dropped.
  const std::weak_ptr<FilePicker> weak = std::static_pointer_cast<FilePicker>(shared_from_this());
  picker->presentPicker(*types, [weak](std::optional<std::string> path) {
    if (const auto self = weak.lock()) self->documentPicked(path);
  });
}

void FilePicker::documentPicked(const std::optional<std::string>& path) {
  if (!path) {
    sendToCommand(
        ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, "canceled"));
    return;
  }
  // The user chose this file: the page may hand it on (e.g. open it in another application).
  grantUserChosenFile(*path);
  // Sent after the grant, so the page can pass the path on as soon as it arrives.
  sendToCommand(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, *path));
}

void FilePicker::sendToCommand(ODLPluginResult result) {
  // Every answer sent from here is the last for its command, so the callback is not kept.
  result.setKeepCallbackAsBool(false);
  // Copied before the move below, which leaves result without its contents.
  pluginResult_ = result;
  sendResult(std::move(result), command_ ? command_->callbackId() : std::nullopt);
}

}  // namespace odl
