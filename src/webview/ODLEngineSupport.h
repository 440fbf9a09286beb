#pragma once
// Steps that every web view engine takes the same way: deciding which frames may send bridge
// messages, running a bridge message through the host's command queue, asking the plugins
// about a navigation, and the error page's URL after a failed load.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/Value.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLPreferenceTable.h"
#include "platform/MediaRelay.h"
#include "platform/WebView.h"

namespace odl {

// Answers a request for a plugin's page script by its path ("/screen-chrome.js"), for a
// web folder that has no such file; false (nothing sent) when the path names none.
bool sendPluginPageScript(URLSchemeTask& task, const std::string& requestURL,
                          std::string_view path);
// Answers a request with one of the host's own scripts (200, JavaScript, never cached).
void sendHostScript(URLSchemeTask& task, const std::string& requestURL, std::string_view script);

// Preference: origins ("scheme://host[:port]", separated by blanks or commas) whose
// sub-frames may send bridge messages too. Without it only the main frame reaches plugins.
inline constexpr std::string_view kBridgeFrameOriginsPreference = pref::BridgeFrameOrigins;

// The origins named by "BridgeFrameOrigins" ("null", an opaque origin, names no one).
std::set<std::string> bridgeFrameOriginsFrom(const Dictionary& settings);

// Whether a message may reach the plugins: the main frame's always, a sub-frame's when its
// origin is named. A refused message is logged.
bool acceptsBridgeMessage(const ScriptMessage& message, const std::set<std::string>& origins);

// Hands one command array to the host's command queue; a rejected command is logged as
// "FAILED pluginJSON = ..." with its arguments redacted and at most 1024 characters of its JSON.
void runBridgeMessage(const std::shared_ptr<ODLHost>& host, const Value& body);

// Asks every plugin of the host (a copy of the map: a plugin may create others meanwhile);
// the walk stops at the first refusal. Nothing when no plugin answered.
std::optional<bool> askPluginsAboutNavigation(const std::shared_ptr<ODLHost>& host,
                                              const NavigationAction& action);

// Points the page's media elements of `origin` at the platform's media relay (when it has
// one): adds the relay's script to `controller`, to run at the start of the origin's pages.
void relayMedia(UserContentController& controller, const std::string& origin,
                MediaRelay::Resolver resolve);

// What a navigation that the allow lists (or the missing navigation filter) refuse may still
// do: a blob: or data: URL may become a download (the usual way pages export files), which
// needs no allow-navigation entry, where `webView` can allow it only as one; any other
// navigation is cancelled.
NavigationPolicy refusedNavigationPolicy(WebView& webView, const std::string& url);

// The host's error URL with "?error=" and the percent-encoded message; nothing without one.
std::optional<std::string> errorPageURL(const std::shared_ptr<ODLHost>& host,
                                        const std::string& message);

}  // namespace odl
