#pragma once
// The page-side bridge (src/webview/js/ondrel.js) compiled into the host, so that
// `ondrel create` can write it into a new application and the app scheme can serve it to
// applications whose www/ folder has none.

#include <string_view>

namespace odl {

// The text of ondrel.js as it was when the host was built.
std::string_view bridgeScript();

// The web path under which the host serves that text when www/ has no file there.
inline constexpr std::string_view kBridgeScriptPath = "/ondrel.js";

}  // namespace odl
