#include "wkengine/ODLWKUserScripts.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/Bundle.h"
#include "platform/URL.h"
#include "webview/BridgeScript.h"
#include "webview/ODLURLSchemeHandler.h"

namespace odl {
namespace {

// The whole file as UTF-8 text; nothing (and the reason in `error`) when it cannot be read.
std::optional<std::string> readUtf8(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "read error";
    return std::nullopt;
  }
  std::string result = text.str();
  if (!isValidUtf8(Bytes(result.begin(), result.end()))) {
    error = "the file is not UTF-8 text";
    return std::nullopt;
  }
  return result;
}

void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::optional<std::string> wkPluginScript(const Bundle& bundle, const std::string& localServer) {
  const auto path = bundle.pathForResource("www/wk-plugin", "js");
  if (!path) {
    log("ODLWKWebViewEngine: WK plugin was not found");
    return std::nullopt;
  }
  std::string error;
  auto source = readUtf8(*path, error);
  if (!source) {
    log("ODLWKWebViewEngine: WK plugin can not be loaded: " + error);
    return std::nullopt;
  }
  return *source + "window.WEBVIEW_SERVER_URL = '" + localServer + "';";
}

std::optional<std::string> autoInjectedBridgeScript(const Bundle& bundle,
                                                    const std::string& localServer) {
  const auto path = bundle.pathForResource("www/ondrel", "js");
  std::optional<std::string> source;
  std::string folder;
  if (path) {
    std::string error;
    source = readUtf8(*path, error);
    if (!source) {
      log("ODLWKWebViewEngine: ondrel.js can not be loaded: " + error);
      return std::nullopt;
    }
    folder = std::filesystem::path(*path).parent_path().string();
  } else if (!bridgeScript().empty()) {
    // The application carries no copy: the host's own bridge stands in, as the scheme
    // handler serves it for /ondrel.js.
    source = std::string(bridgeScript());
    folder = (bundle.bundlePath() / "www").string();
  } else {
    log("ODLWKWebViewEngine: ondrel.js WAS NOT FOUND");
    return std::nullopt;
  }
  // The bridge loads the plugins' scripts from beside itself. The origin serves absolute
  // paths only behind "/_app_file_" (any other path is looked up in the served folder), so
  // the folder is named that way.
  replaceFirst(*source, "var pathPrefix = findOndrelPath();",
               "var pathPrefix = '" + localServer + ODLURLSchemeHandler::kAppFilePrefix +
                   percentEncode(folder, URLCharacterSet::Path) + "/';");
  return source;
}

}  // namespace odl
