#include "wkengine/ODLWKUserScripts.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Expected.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/Bundle.h"
#include "platform/URL.h"
#include "webview/BridgeScript.h"
#include "webview/ODLURLSchemeHandler.h"

namespace odl {
namespace {

// The whole file as UTF-8 text, or why it cannot be read.
Expected<std::string> readUtf8(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failWithErrno(errno);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("read error");
  std::string result = text.str();
  if (!isValidUtf8(Bytes(result.begin(), result.end()))) {
    return fail("the file is not UTF-8 text");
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
  auto source = readUtf8(*path);
  if (!source) {
    log("ODLWKWebViewEngine: WK plugin can not be loaded: " + source.error().message);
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
    auto read = readUtf8(*path);
    if (!read) {
      log("ODLWKWebViewEngine: ondrel.js can not be loaded: " + read.error().message);
      return std::nullopt;
    }
    source = std::move(*read);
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
