#pragma once
// A WebKit URI scheme request seen as a scheme task: the response and the body are
// buffered and handed to WebKit when the task finishes; a file body is not buffered but
// streamed to WebKit in pieces. Every operation may
// be called from any thread; it is carried out on the main thread. A task dropped without
// finishing fails its request, so the page never waits forever.
//
// WebKit drops its request when it stops the task (the page navigated away, a fetch was
// aborted, the web process ended). The task does not keep the request alive: it watches it,
// and when the request goes before the task finished, the stop handler runs.

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/FileBodyReceiver.h"
#include "platform/WebView.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class GtkURLSchemeTask final : public URLSchemeTask,
                               public FileBodyReceiver,
                               public std::enable_shared_from_this<GtkURLSchemeTask> {
 public:
  // `mainDocumentURL` is the URL of the requesting page.
  GtkURLSchemeTask(WebKitURISchemeRequest* request, std::string mainDocumentURL);
  ~GtkURLSchemeTask() override;

  const URLRequest& request() const override { return request_; }
  void didReceiveResponse(const URLResponse& response) override;
  void didReceiveData(const std::uint8_t* data, std::size_t size) override;
  void didReceiveFile(std::shared_ptr<const ReadableFile> file, ByteSlice slice) override;
  void didFinish() override;
  void didFailWithError(const WebError& error) override;

  // Runs once, on the main thread, when WebKit stops the task before it finished.
  void setStopHandler(std::function<void()> onStop);

 private:
  // What the task and WebKit's request share: the request while it lives.
  struct Link {
    WebKitURISchemeRequest* request = nullptr;  // null once WebKit dropped it
    bool done = false;
    std::function<void()> onStop;
  };
  static void onRequestGone(gpointer link, GObject* request);

  bool onMainThread() const;
  void finishOnMain();
  void failOnMain(const WebError& error);

  std::shared_ptr<Link> link_;
  URLRequest request_;
  std::optional<URLResponse> response_;
  Bytes body_;
  // Files up to this size are read whole on the main thread instead of streamed.
  static constexpr std::uint64_t kReadAtOnceBytes = 64 * 1024;
  std::shared_ptr<const ReadableFile> file_;
  ByteSlice fileSlice_;
};

// The MIME type part of a Content-Type value ("text/html; charset=utf-8" -> "text/html").
std::string mimeTypeOfContentType(const std::string& contentType);

}  // namespace odl::gtk
