#include "plugins/device/Launcher.h"

#include "bridge/ODLClassRegistry.h"
#include "platform/AppFolders.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl {

ODL_REGISTER_CLASS(Launcher)

namespace {

// A page may hand other applications URLs, and documents of its own folders; a text that
// is no absolute URL, a file elsewhere on the machine, or a program, script or desktop entry
// counts as nothing that can open.
bool opensOutsideTheSandbox(const std::string& uri) {
  return !mayHandURLToOtherApplications(uri);
}

}  // namespace

Launcher::Launcher() {
  registerAction("canLaunch", &Launcher::canLaunch);
  registerAction("launch", &Launcher::launch);
}

std::optional<std::string> Launcher::launchableURI(const ODLInvokedUrlCommand& command) {
  const auto options = command.dictionaryArgument(0);
  const Value* uri = options ? options->find("uri") : nullptr;
  if (!uri || !uri->isString()) {
    sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR,
                                                                "Missing option: 'uri' required."),
               command.callbackId());
    return std::nullopt;
  }
  if (opensOutsideTheSandbox(uri->asString()) ||
      !platform().application().canOpenURL(uri->asString())) {
    sendResult(ODLPluginResult::resultWithStatusMessageAsString(
                   ODLCommandStatus_ERROR, "No app installed that can handle that uri."),
               command.callbackId());
    return std::nullopt;
  }
  return uri->asString();
}

void Launcher::canLaunch(const ODLInvokedUrlCommand& command) {
  if (launchableURI(command)) {
    sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
  }
}

void Launcher::launch(const ODLInvokedUrlCommand& command) {
  const auto uri = launchableURI(command);
  if (!uri) return;
  platform().application().openURL(*uri, {}, {});
  sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
}

}  // namespace odl
