#include "plugins/file/ODLFilesystemURLProtocol.h"

#include <strings.h>

#include <future>

#include "platform/Platform.h"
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
  auto promise = std::make_shared<std::promise<ReadOutcome>>();
  auto future = promise->get_future();
  fileSystem->readFileAtURL(
      url, start, end,
      [promise](std::optional<Bytes> data, std::optional<std::string> mimeType, int) {
        promise->set_value({std::move(data), std::move(mimeType)});
      });
  return future.get();
}

std::string afterScheme(const std::string& url) {
  const auto colon = url.find(':');
  return colon == std::string::npos ? url : url.substr(colon + 1);
}

URLResponse httpResponse(const std::string& url, int status,
                         const std::optional<std::string>& mimeType) {
  URLResponse response;
  response.url = url;
  response.isHTTP = true;
  response.statusCode = status;
  response.headerFields[kCacheControl] = kNoCache;
  if (mimeType) response.headerFields["Content-Type"] = *mimeType;
  return response;
}

}  // namespace

// ---- HTTP client hook ----

void ODLFilesystemURLProtocol::registerProtocol() {
  URLProtocolRegistry::shared().registerScheme(kODLFilesystemURLPrefix, &startLoading);
  platform().registerSharedSchemeHandler(kODLFilesystemURLPrefix,
                                         std::make_shared<ODLFilesystemSchemeHandler>());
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
  ReadOutcome outcome = readItem(request.url, 0, -1);
  URLProtocolResponse response;
  response.headerFields[kCacheControl] = kNoCache;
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

// ---- Web view hook ----

struct ODLFilesystemSchemeHandler::Stream {
  std::shared_ptr<URLSchemeTask> task;
  std::string url;
  std::int64_t offset = 0;
  bool responded = false;
  bool stopped = false;  // main thread only
};

void ODLFilesystemSchemeHandler::startURLSchemeTask(WebView&,
                                                    const std::shared_ptr<URLSchemeTask>& task) {
  auto stream = std::make_shared<Stream>();
  stream->task = task;
  stream->url = task->request().url;
  streams_[task.get()] = stream;
  readNext(stream);
}

void ODLFilesystemSchemeHandler::stopURLSchemeTask(WebView&,
                                                   const std::shared_ptr<URLSchemeTask>& task) {
  const auto it = streams_.find(task.get());
  if (it == streams_.end()) return;
  it->second->stopped = true;
  streams_.erase(it);
}

void ODLFilesystemSchemeHandler::readNext(const std::shared_ptr<Stream>& stream) {
  RunLoop& loop = platform().runLoop();
  const std::weak_ptr<ODLFilesystemSchemeHandler> weakSelf = weak_from_this();
  const std::int64_t start = stream->offset;
  loop.runInBackground([&loop, weakSelf, stream, start] {
    ReadOutcome outcome = readItem(stream->url, start, start + kChunkSize);
    loop.post([weakSelf, stream, outcome = std::move(outcome)]() mutable {
      if (const auto self = weakSelf.lock()) {
        self->deliver(stream, std::move(outcome.data), std::move(outcome.mimeType));
      }
    });
  });
}

void ODLFilesystemSchemeHandler::deliver(const std::shared_ptr<Stream>& stream,
                                         std::optional<Bytes> data,
                                         std::optional<std::string> mimeType) {
  if (stream->stopped) return;
  URLSchemeTask& task = *stream->task;
  if (!data) {
    if (stream->responded) {
      task.didFailWithError(WebError{-1, "ODLFileErrorDomain", "The file could not be read"});
    } else {
      task.didReceiveResponse(httpResponse(stream->url, 404, std::nullopt));
      task.didFinish();
    }
    finish(stream);
    return;
  }
  if (!stream->responded) {
    stream->responded = true;
    task.didReceiveResponse(httpResponse(stream->url, 200, mimeType));
  }
  if (!data->empty()) task.didReceiveData(data->data(), data->size());
  stream->offset += static_cast<std::int64_t>(data->size());
  if (static_cast<std::int64_t>(data->size()) < kChunkSize) {
    task.didFinish();
    finish(stream);
    return;
  }
  readNext(stream);
}

void ODLFilesystemSchemeHandler::finish(const std::shared_ptr<Stream>& stream) {
  stream->stopped = true;
  streams_.erase(stream->task.get());
}

}  // namespace odl
