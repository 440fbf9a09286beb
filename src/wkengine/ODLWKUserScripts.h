#pragma once
// The scripts the alternative engine injects at document start in the main frame: the
// application's own www/wk-plugin.js followed by the origin it is served from, and, when
// the application asks for it, the page-side bridge with its path prefix fixed to that
// origin. Missing or unreadable resources are logged and left out.

#include <optional>
#include <string>

namespace odl {

class Bundle;

// www/wk-plugin.js followed by "window.WEBVIEW_SERVER_URL = 'ORIGIN';".
std::optional<std::string> wkPluginScript(const Bundle& bundle, const std::string& localServer);

// www/ondrel.js (the host's compiled-in copy when www has none) with its path lookup
// replaced by "ORIGIN/FOLDER/", FOLDER being the file-system folder that holds the script.
std::optional<std::string> autoInjectedBridgeScript(const Bundle& bundle,
                                                    const std::string& localServer);

}  // namespace odl
