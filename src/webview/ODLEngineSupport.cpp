#include "webview/ODLEngineSupport.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/Utf16.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLPlugin.h"
#include "platform/URL.h"

namespace odl {

void runBridgeMessage(const std::shared_ptr<ODLHost>& host, const Value& body) {
  constexpr std::size_t kLoggedCommandLength = 1024;
  const auto queue = host ? host->commandQueue() : nullptr;
  if (!queue || queue->executeCommandArray(body)) return;
  std::string json = toJson(body).value_or("(null)");
  if (utf16Length(json) > kLoggedCommandLength) {
    json = std::string(utf16Prefix(json, kLoggedCommandLength)) + "[...]";
  }
  log("FAILED pluginJSON = " + json);
}

std::optional<bool> askPluginsAboutNavigation(const std::shared_ptr<ODLHost>& host,
                                              const NavigationAction& action) {
  if (!host) return std::nullopt;
  std::optional<bool> decision;
  const auto plugins = host->pluginObjects();
  for (const auto& [name, plugin] : plugins) {
    if (!plugin) continue;
    const auto answer =
        plugin->shouldOverrideLoadWithRequest(action.request, action.navigationType);
    if (!answer) continue;
    decision = answer;
    if (!*answer) break;
  }
  return decision;
}

std::optional<std::string> errorPageURL(const std::shared_ptr<ODLHost>& host,
                                        const std::string& message) {
  const auto errorURL = host ? host->errorURL() : std::nullopt;
  if (!errorURL) return std::nullopt;
  const auto base = URL::parse(*errorURL);
  const auto target =
      base ? base->resolve("?error=" + percentEncode(message, URLCharacterSet::Fragment))
           : std::nullopt;
  if (!target) return std::nullopt;
  return target->absoluteString();
}

}  // namespace odl
