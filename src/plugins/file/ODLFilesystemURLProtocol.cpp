/*
 * Answers "odlfile" requests by reading the named item through the file plugin. registerProtocol
 * hands startLoading to the shared registry; startLoading calls readItem, which finds the file
 * system for the URL, blocks until its callback has delivered, and returns data that becomes the
 * response.
 */
#include "plugins/file/ODLFilesystemURLProtocol.h"

#include <strings.h>

#include <future>

#include "plugins/file/ODLFile.h"

namespace odl {
namespace {

constexpr const char* kCacheControl = "Cache-Control";
constexpr const char* kNoCache = "no-cache";

struct ReadOutcome {
  std::optional<Bytes> data;
  std::optional<std::string> mimeType;
};

// Reads [start, end) of the item a URL names and waits for the file system's one answer.
ReadOutcome readItem(const std::string& urlText, std::int64_t start, std::int64_t end) {
  const auto plugin = ODLFile::filePlugin();
  if (!plugin) return {};
  const ODLFilesystemURL url = ODLFilesystemURL::fileSystemURLWithString(urlText);
  const auto fileSystem = plugin->filesystemForURL(url);
  if (!fileSystem) return {};
  // The lambda shares ownership of the promise because std::promise cannot be copied, whereas a
  // callback may be.
  auto promise = std::make_shared<std::promise<ReadOutcome>>();
  auto future = promise->get_future();
  fileSystem->readFileAtURL(url, start, end, [promise](Expected<FileContents> contents) {
    if (!contents) return promise->set_value({});
    promise->set_value({std::move(contents->data), std::move(contents->mimeType)});
  });
  // This blocks the calling thread, so the file system must call back before returning or from
  // another thread.
  return future.get();
}

std::string afterScheme(const std::string& url) {
  const auto colon = url.find(':');
  return colon == std::string::npos ? url : url.substr(colon + 1);
}

}  // namespace

// ---- HTTP client hook ----

void ODLFilesystemURLProtocol::registerProtocol() {
  URLProtocolRegistry::shared().registerScheme(kODLFilesystemURLPrefix, &startLoading);
}

bool ODLFilesystemURLProtocol::canInitWithRequest(const URLRequest& request) {
  const auto colon = request.url.find(':');
  return colon != std::string::npos &&
         ::strcasecmp(request.url.substr(0, colon).c_str(), kODLFilesystemURLPrefix) == 0;
}

bool ODLFilesystemURLProtocol::requestIsCacheEquivalent(const URLRequest& a, const URLRequest& b) {
  return afterScheme(a.url) == afterScheme(b.url);
}

URLProtocolResponse ODLFilesystemURLProtocol::startLoading(const URLRequest& request) {
  // An end of -1 asks for everything up to the end of the item.
  ReadOutcome outcome = readItem(request.url, 0, -1);
  URLProtocolResponse response;
  response.headerFields[kCacheControl] = kNoCache;
  // A missing plugin, an unknown file system and a failed read all end here. An empty file does
  // not: its data is present with zero bytes, so it answers 200.
  if (!outcome.data) {
    response.statusCode = 404;
    return response;
  }
  response.statusCode = 200;
  response.mimeType = outcome.mimeType.value_or("");
  response.headerFields["Content-Type"] = response.mimeType;
  response.body = std::move(*outcome.data);
  return response;
}

}  // namespace odl
