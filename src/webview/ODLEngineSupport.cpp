/*
 * Gives the web view engines shared steps as free functions that keep no state between calls. A
 * bridge message is first judged by acceptsBridgeMessage() against the origins read from the
 * settings, then run by runBridgeMessage(). For navigations, the plugins are asked first in one
 * function, and another settles what a refused URL may still do. The rest serve host scripts,
 * attach the media relay and build the error page's address.
 */
#include "webview/ODLEngineSupport.h"

#include "base/AsciiCase.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Utf16.h"
#include "bridge/ODLCommandLog.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLPageScripts.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLPreferences.h"
#include "platform/DownloadOnlyNavigations.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace odl {

bool sendPluginPageScript(URLSchemeTask& task, const std::string& requestURL,
                          std::string_view path) {
  // Scripts are looked up by name without the slash. This test also turns away an empty path, for
  // which substr(1) would throw.
  if (!path.starts_with('/')) return false;
  const auto script = ODLPageScripts::named(path.substr(1));
  if (!script) return false;
  sendHostScript(task, requestURL, script->text);
  return true;
}

void sendHostScript(URLSchemeTask& task, const std::string& requestURL, std::string_view script) {
  URLResponse response;
  response.url = requestURL;
  response.isHTTP = true;
  response.statusCode = 200;
  response.headerFields = {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-cache"}};
  // The order matters to the task: the response comes before the data, and didFinish() comes last.
  task.didReceiveResponse(response);
  task.didReceiveData(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
  task.didFinish();
}

std::set<std::string> bridgeFrameOriginsFrom(const Dictionary& settings) {
  std::set<std::string> origins;
  const Value* value = ondrelSettingForKey(settings, kBridgeFrameOriginsPreference);
  if (value == nullptr || !value->isString()) return origins;
  const std::string& text = value->asString();
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find_first_of(" ,\t", at);
    // In "a, b" the comma ends the first piece, and the blank after it yields an empty piece that
    // is dropped below. For the last piece the count is npos, which takes the rest of the text.
    const std::string origin = text.substr(at, end == std::string::npos ? end : end - at);
    // An opaque origin ("null") names no one: it would admit every sandboxed frame.
    if (!origin.empty() && origin != "null") origins.insert(origin);
    // Needed before the step below: npos + 1 wraps to 0 and would start the walk again from the
    // beginning.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return origins;
}

bool acceptsBridgeMessage(const ScriptMessage& message, const std::set<std::string>& origins) {
  // The frame's origin must equal a listed entry character for character; there are no wildcards
  // or prefixes.
  if (message.isMainFrame || origins.contains(message.frameOrigin)) return true;
  log("Refused a bridge message from a frame of origin '" + message.frameOrigin +
      "': only the main frame, and frames of the origins in \"" +
      std::string(kBridgeFrameOriginsPreference) + "\", reach the plugins");
  return false;
}

// Without a host or a queue the message is dropped without a log line. The lambda handles only
// commands the queue reports as failed.
void runBridgeMessage(const std::shared_ptr<ODLHost>& host, const Value& body) {
  const auto queue = host ? host->commandQueue() : nullptr;
  if (!queue) return;
  queue->executeMessage(body, [](const Value& commandArray) {
    log("FAILED pluginJSON = " + failedCommandLogText(commandArray));
  });
}

std::optional<bool> askPluginsAboutNavigation(const std::shared_ptr<ODLHost>& host,
                                              const NavigationAction& action) {
  if (!host) return std::nullopt;
  // Sub-frames never open anything outside: a link activated in one reaches the plugins as a
  // sub-document's load like any other, which the navigation filter never hands outside.
  const int navigationType =
      action.targetFrameIsMain == false && action.navigationType == NavigationTypeLinkActivated
          ? NavigationTypeOther
          : action.navigationType;
  std::optional<bool> decision;
  const auto plugins = host->pluginObjects();
  for (const auto& [name, plugin] : plugins) {
    if (!plugin) continue;
    const auto answer = plugin->shouldOverrideLoadWithRequest(action.request, navigationType);
    if (!answer) continue;
    // A refusal ends the walk, so earlier answers were all true. Answers of true, nothing, false
    // give false; true and nothing give true.
    decision = answer;
    if (!*answer) break;
  }
  return decision;
}

void relayMedia(UserContentController& controller, const std::string& origin,
                MediaRelay::Resolver resolve) {
  const auto relay = platform().service<MediaRelay>();
  // Without a relay, or when it gives no base address, no script is added and the page's media
  // elements are left as they are.
  if (!relay) return;
  const auto base = relay->relay(origin, std::move(resolve));
  if (!base) return;
  controller.addUserScript(UserScript{mediaRelayScript(origin, *base), true, true});
}

NavigationPolicy refusedNavigationPolicy(WebView& webView, const std::string& url) {
  // Lowercased because schemes ignore case: "BLOB:" must count as "blob".
  const std::string scheme = asciiLowercase(schemeOfURLText(url));
  auto* downloads = dynamic_cast<DownloadOnlyNavigations*>(&webView);
  if ((scheme != "blob" && scheme != "data") || !downloads) return NavigationPolicy::Cancel;
  // The view is told before Allow is returned, so the navigation it then lets through is already
  // limited to a download.
  downloads->allowOnlyAsDownload(url);
  return NavigationPolicy::Allow;
}

std::optional<std::string> errorPageURL(const std::shared_ptr<ODLHost>& host,
                                        const std::string& message) {
  const auto errorURL = host ? host->errorURL() : std::nullopt;
  if (!errorURL) return std::nullopt;
  const auto base = URL::parse(*errorURL);
  // A reference that starts with "?" keeps the base's path and replaces its query: for
  // "/error.html?old=1" and the message "not found" the result ends in
  // "/error.html?error=not%20found".
  const auto target =
      base ? base->resolve("?error=" + percentEncode(message, URLCharacterSet::Fragment))
           : std::nullopt;
  if (!target) return std::nullopt;
  return target->absoluteString();
}

}  // namespace odl
