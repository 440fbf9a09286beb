/*
 * Answers the tasks a web view starts for the application's scheme. A task is offered to the
 * host's plugins first; if none takes it, its URL is mapped to a path, and the task gets that
 * file, a script supplied by the host, or an empty 404. The same mapping serves callers that need
 * the path alone, without asking plugins. The host is held weakly, so a task that arrives after it
 * is gone skips plugins, files and scripts and ends in the 404. The plugin looked at last is
 * remembered between start and stop, because stop requests are passed to it.
 */
#include "webview/ODLURLSchemeHandler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <vector>

#include "base/AsciiCase.h"
#include "bridge/ODLPlugin.h"
#include "platform/AppFolders.h"
#include "platform/ByteRange.h"
#include "platform/FileBodyReceiver.h"
#include "platform/MimeTypes.h"
#include "platform/Platform.h"
#include "platform/ReadableFile.h"
#include "platform/URL.h"
#include "webview/BridgeScript.h"
#include "webview/ODLEngineSupport.h"

namespace odl {
namespace {

// The search resumes at the erased position, so occurrences that follow each other directly are
// both found. `part` must not be empty: an empty string matches at every position and the loop
// would not end.
void removeAll(std::string& text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
}

}  // namespace

ODLURLSchemeHandler::ODLURLSchemeHandler(std::weak_ptr<ODLHost> viewController)
    : viewController_(std::move(viewController)) {}

std::string ODLURLSchemeHandler::getMimeType(const std::string& fileExtension) {
  // Paths without an extension are answered with the start page, hence the HTML type.
  if (fileExtension.empty()) return "text/html";
  return MimeTypes::system().typeForExtension(fileExtension).value_or("application/octet-stream");
}

bool ODLURLSchemeHandler::isMediaExtension(const std::string& pathExtension) {
  static constexpr std::array<const char*, 11> kMedia = {"m4v", "mov",  "mp4", "aac", "ac3", "aiff",
                                                         "au",  "flac", "m4a", "mp3", "wav"};
  // The table is in lower case, so "MP4" matches only after this conversion.
  const std::string lower = asciiLowercase(pathExtension);
  return std::any_of(kMedia.begin(), kMedia.end(), [&](const char* m) { return lower == m; });
}

bool ODLURLSchemeHandler::offerToPlugins(const ODLHost& host,
                                         const std::shared_ptr<URLSchemeTask>& task) {
  // A copy: a plugin may create other plugins while it looks at the task.
  const auto plugins = host.pluginObjects();
  for (const auto& [name, plugin] : plugins) {
    // Recorded before the plugin is asked, so a stop request that comes while it looks at the task
    // already reaches it.
    schemePlugin_ = plugin;
    if (!plugin) continue;
    // No answer counts as a refusal. The first plugin that accepts ends the search, and later ones
    // do not see the task.
    if (plugin->overrideSchemeTask(task).value_or(false)) return true;
  }
  return false;
}

std::optional<std::string> ODLURLSchemeHandler::filePathFor(const ODLHost& host,
                                                            const std::string& requestURL) const {
  const std::string webFolder =
      platform().mainBundle().pathForResource(host.wwwFolderName()).value_or(std::string());
  const auto url = URL::parseAsBrowser(requestURL);
  if (!url || !host.appScheme() || url->scheme() != *host.appScheme()) {
    return webFolder;  // not a file: answered with 404
  }
  std::string path = url->path();
  // An escaped NUL would cut the name short at the system call ("index.html%00.png").
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // Tested before the web folder is needed, so device files are reachable even when the bundle has
  // no such folder.
  if (path.starts_with(kAppFilePrefix)) return appFilePathOfURLPath(path);
  if (webFolder.empty()) return std::nullopt;  // the bundle has no web folder
  if (path.empty() || url->pathExtension().empty()) {
    // Routes of a single-page application all receive the start page. A query or fragment
    // written into the start page name is not part of the file name.
    const std::string& startPage = host.startPage();
    // "index.html?v=2#top" gives "index.html". Without either character the search yields npos,
    // and substr then keeps the whole name.
    return pathInsideFolder(webFolder, startPage.substr(0, startPage.find_first_of("?#")));
  }
  return pathInsideFolder(webFolder, path);
}

// Uses the same mapping as a task, but neither opens the file nor falls back to the host's
// scripts. A released host and an empty path both give nothing.
std::optional<std::filesystem::path> ODLURLSchemeHandler::servedFilePath(
    const std::string& url) const {
  const auto host = viewController_.lock();
  const auto path = host ? filePathFor(*host, url) : std::nullopt;
  if (!path || path->empty()) return std::nullopt;
  return std::filesystem::path(*path);
}

void ODLURLSchemeHandler::startURLSchemeTask(WebView& webView,
                                             const std::shared_ptr<URLSchemeTask>& task) {
  (void)webView;
  if (!task) return;
  const auto host = viewController_.lock();
  // A plugin that took the task is left to respond to it and finish it; nothing more is sent from
  // here.
  if (host && offerToPlugins(*host, task)) return;

  const std::string requestURL = task->request().url;
  const auto url = URL::parseAsBrowser(requestURL);
  // The type follows the requested URL, not the file found: "/settings" has no extension, receives
  // the start page and is labelled "text/html".
  const std::string extension = url ? url->pathExtension() : std::string();
  const bool media = isMediaExtension(extension);
  const std::optional<std::string> filePath = host ? filePathFor(*host, requestURL) : std::nullopt;

  // The path is empty when, for example, the scheme is foreign and the bundle has no web folder;
  // it is then treated like a missing file.
  const auto file = filePath && !filePath->empty() ? ReadableFile::openRegular(*filePath) : nullptr;
  const std::string mimeType = getMimeType(extension);
  // Tried only after the file lookup failed, so a copy in the web folder takes precedence over the
  // compiled-in one.
  if (!file && host && url && servesBridgeScript(*host, *url)) {
    sendBridgeScript(*task, requestURL);
    return;
  }
  // A true result means the task has been answered. Otherwise control reaches the response below,
  // which is a 404 because `file` is null here.
  if (!file && host && url && host->appScheme() && url->scheme() == *host->appScheme() &&
      sendPluginPageScript(*task, requestURL, url->path())) {
    return;
  }

  sendFileResponse(task, requestURL, file, mimeType, media);
}

void ODLURLSchemeHandler::sendFileResponse(const std::shared_ptr<URLSchemeTask>& task,
                                           const std::string& requestURL,
                                           const std::shared_ptr<ReadableFile>& file,
                                           const std::string& mimeType, bool media) {
  URLResponse response;
  response.url = requestURL;
  if (!file) {
    response.statusCode = 404;
    response.headerFields = {
        {"Content-Type", mimeType}, {"Cache-Control", "no-cache"}, {"Content-Length", "0"}};
    task->didReceiveResponse(response);
    task->didFinish();
    return;
  }
  const std::uint64_t size = file->size();
  const RangeAnswer range = answerRange(rangeHeaderOf(task->request().headers), size);
  // The plain response has no status code or header fields, so it can describe only a complete
  // file. A media request with a range takes the HTTP branch, which can carry 206 and
  // "Content-Range".
  if (media && range.kind == RangeAnswer::Kind::Whole) {
    response.isHTTP = false;
    response.mimeType = mimeType;
    response.expectedContentLength = static_cast<std::int64_t>(size);
  } else {
    response.statusCode = range.statusCode();
    response.headerFields = {{"Content-Type", mimeType},
                             {"Cache-Control", "no-cache"},
                             {"Accept-Ranges", "bytes"},
                             {"Content-Length", std::to_string(range.slice.length)}};
    if (const auto contentRange = range.contentRange(size)) {
      response.headerFields["Content-Range"] = *contentRange;
    }
  }
  task->didReceiveResponse(response);
  // An empty file or an unsatisfiable range has no bytes to send; the task is still finished
  // below.
  if (range.slice.length > 0) {
    // Streamed where the task can take a file: a large file never sits whole in memory.
    if (auto* receiver = dynamic_cast<FileBodyReceiver*>(task.get())) {
      receiver->didReceiveFile(file, range.slice);
    } else {
      sendBody(*task, *file, range.slice);
    }
  }
  task->didFinish();
}

bool ODLURLSchemeHandler::servesBridgeScript(const ODLHost& host, const URL& url) {
  return host.appScheme() && url.scheme() == *host.appScheme() && url.path() == kBridgeScriptPath;
}

void ODLURLSchemeHandler::sendBridgeScript(URLSchemeTask& task, const std::string& requestURL) {
  // The application's www/ has no ondrel.js: the host's own copy answers.
  sendHostScript(task, requestURL, bridgeScript());
}

void ODLURLSchemeHandler::sendBody(URLSchemeTask& task, const ReadableFile& file, ByteSlice slice) {
  // Read by position in pieces, never mapped: a file that shrinks meanwhile ends the body
  // early instead of faulting, and no piece is larger than kBodyPiece.
  constexpr std::size_t kBodyPiece = 256 * 1024;
  std::vector<std::uint8_t> piece(kBodyPiece);
  // One past the last byte. A slice of 600 KiB goes out as pieces of 256, 256 and 88 KiB.
  const std::uint64_t end = slice.first + slice.length;
  for (std::uint64_t offset = slice.first; offset < end;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBodyPiece, end - offset));
    const auto count = file.readAt(offset, piece.data(), wanted);
    if (count <= 0) return;
    task.didReceiveData(piece.data(), static_cast<std::size_t>(count));
    // Advances by what was read, not by what was wanted, so a short read continues at the right
    // byte.
    offset += static_cast<std::uint64_t>(count);
  }
}

// Reverses the address that ODLWebViewEngine builds for files outside the web folder:
// "/_app_file_/var/a.png" becomes "/var/a.png", which must still pass the folder check in
// appFilePath.
std::optional<std::string> ODLURLSchemeHandler::appFilePathOfURLPath(std::string urlPath) {
  removeAll(urlPath, kAppFilePrefix);
  return appFilePath(urlPath);
}

std::optional<std::string> ODLURLSchemeHandler::appFilePath(std::string_view path) {
  const auto inside = resolveInsideApplicationFolders(path);
  // The resolved path is returned rather than the one passed in, so the caller opens the path that
  // was checked.
  if (!inside) return std::nullopt;
  return inside->string();
}

void ODLURLSchemeHandler::stopURLSchemeTask(WebView& webView,
                                            const std::shared_ptr<URLSchemeTask>& task) {
  (void)webView;
  // Does nothing when no plugin was recorded or the recorded one has been released.
  if (const auto plugin = schemePlugin_.lock()) plugin->stopSchemeTask(task);
}

}  // namespace odl
