/*
 * Collects the answer to a WebKit scheme request and hands it over in one piece. The constructor
 * copies what the request says; the response, data and file calls only store their part, and
 * finishing builds a stream and a response from them. Calls made on another thread post themselves
 * to the main thread and run again there. The Link, shared with the request's weak callback, holds
 * the request pointer and the done flag; whichever of finishing, failing, dropping the task or
 * losing the request comes first sets the flag, and later calls change nothing.
 */
#include "platform/gtk/GtkURLSchemeTask.h"

#include <libsoup/soup.h>
#include <strings.h>

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/URL.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/GtkFileInputStream.h"
#include "platform/gtk/SoupHeaders.h"

namespace odl::gtk {
namespace {

GQuark schemeTaskErrorQuark() {
  return g_quark_from_static_string("odl-url-scheme-task-error");
}

constexpr long kCancelledCode = -999;

const std::string* findHeader(const std::map<std::string, std::string>& headers, const char* name) {
  // Header names are compared without regard to case, as HTTP requires. The result points into the
  // map, so it is valid only while the map is; null means no such header.
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name) == 0) return &value;
  }
  return nullptr;
}

void failRequest(WebKitURISchemeRequest* request, long code, const std::string& description) {
  GError* error =
      g_error_new_literal(schemeTaskErrorQuark(), static_cast<gint>(code), description.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The body moves into the stream without a copy.
GObjectRef<GInputStream> memoryStreamOf(Bytes body, gint64& length) {
  auto owned = std::make_unique<Bytes>(std::move(body));
  length = static_cast<gint64>(owned->size());
  // Pointer and size are read before ownership is released in the call below, since the order in
  // which arguments are evaluated is not fixed. The vector stays where it is on the heap until the
  // GBytes frees it.
  const auto* data = owned->data();
  const auto size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(data, size, &freeCallbackData<Bytes>,
                                             releaseCallbackData(std::move(owned)));
  auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  return stream;
}

}  // namespace

std::string mimeTypeOfContentType(const std::string& contentType) {
  // With no semicolon, find gives npos and substr takes the whole value. " text/html ;
  // charset=utf-8" is cut to " text/html ", then trimmed from index 1 to 9, giving "text/html". A
  // blank value gives an empty string.
  const auto end = contentType.find(';');
  std::string mime = contentType.substr(0, end);
  const auto first = mime.find_first_not_of(" \t");
  const auto last = mime.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : mime.substr(first, last - first + 1);
}

GtkURLSchemeTask::GtkURLSchemeTask(WebKitURISchemeRequest* request, std::string mainDocumentURL)
    : link_(std::make_shared<Link>()) {
  link_->request = request;
  // The callback gets a reference to the Link of its own, so it still works when the task is
  // destroyed before the request.
  g_object_weak_ref(G_OBJECT(request), &GtkURLSchemeTask::onRequestGone,
                    makeCallbackData<std::shared_ptr<Link>>(link_));
  // WebKit hands some URLs over unescaped ("?tags[]=1"): escape them as a browser would.
  request_.url = URL::escapedAsBrowser(webkit_uri_scheme_request_get_uri(request));
  request_.mainDocumentURL = std::move(mainDocumentURL);
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
    request_.httpMethod = method;
  }
  request_.headers = headersOf(webkit_uri_scheme_request_get_http_headers(request));
}

GtkURLSchemeTask::~GtkURLSchemeTask() {
  if (link_->done) return;
  link_->done = true;
  // Dropping the task is not a stop by WebKit, so the handler is discarded. The lambda below
  // captures the Link and not the task, which is gone by the time a posted call runs.
  link_->onStop = nullptr;
  // Nobody answered: fail the request on the main thread so the load ends (unless WebKit
  // has dropped it meanwhile).
  auto fail = [link = link_] {
    if (link->request) {
      failRequest(link->request, kCancelledCode, "The request was dropped without an answer.");
    }
  };
  if (hasPlatform() && !platform().runLoop().isMainThread()) {
    platform().runLoop().post(std::move(fail));
  } else {
    fail();
  }
}

void GtkURLSchemeTask::onRequestGone(gpointer data, GObject*) {
  const auto holder = takeCallbackData<std::shared_ptr<Link>>(data);
  const std::shared_ptr<Link> link = *holder;
  // Cleared even when the task is done: a failure posted by the destructor checks this pointer
  // before it uses the request.
  link->request = nullptr;
  if (link->done) return;
  link->done = true;  // nothing can be answered any more
  if (!link->onStop) return;
  // WebKit is finalizing its request: the stop handler runs on the next turn, outside it.
  auto onStop = std::move(link->onStop);
  if (hasPlatform()) {
    platform().runLoop().post(std::move(onStop));
  } else {
    onStop();
  }
}

void GtkURLSchemeTask::setStopHandler(std::function<void()> onStop) {
  // Only stores the handler; onRequestGone looks for it when the request goes, so it must be set
  // before then.
  link_->onStop = std::move(onStop);
}

bool GtkURLSchemeTask::onMainThread() const {
  // With no platform there is no run loop to post to, so the calling thread counts as the main
  // one.
  return !hasPlatform() || platform().runLoop().isMainThread();
}

void GtkURLSchemeTask::didReceiveResponse(const URLResponse& response) {
  if (!onMainThread()) {
    // The captured shared pointer keeps the task alive until the posted call has run, so the
    // destructor cannot fail the request in between. This needs the task to be owned by a
    // shared_ptr.
    platform().runLoop().post(
        [self = shared_from_this(), response] { self->didReceiveResponse(response); });
    return;
  }
  // A later response replaces an earlier one; nothing reaches WebKit until the task finishes.
  if (!link_->done) response_ = response;
}

void GtkURLSchemeTask::didReceiveData(const std::uint8_t* data, std::size_t size) {
  if (!onMainThread()) {
    // The bytes are copied because the caller's buffer need not outlive this call.
    platform().runLoop().post([self = shared_from_this(), chunk = Bytes(data, data + size)] {
      self->didReceiveData(chunk.data(), chunk.size());
    });
    return;
  }
  if (!link_->done) body_.insert(body_.end(), data, data + size);
}

void GtkURLSchemeTask::didReceiveFile(std::shared_ptr<const ReadableFile> file, ByteSlice slice) {
  if (!onMainThread()) {
    platform().runLoop().post(
        [self = shared_from_this(), file, slice] { self->didReceiveFile(file, slice); });
    return;
  }
  if (link_->done) return;
  // Nothing is read yet. When the task finishes, a file takes the place of any data received
  // through didReceiveData.
  file_ = std::move(file);
  fileSlice_ = slice;
}

void GtkURLSchemeTask::didFinish() {
  if (!onMainThread()) {
    platform().runLoop().post([self = shared_from_this()] { self->didFinish(); });
    return;
  }
  finishOnMain();
}

void GtkURLSchemeTask::didFailWithError(const WebError& error) {
  if (!onMainThread()) {
    platform().runLoop().post(
        [self = shared_from_this(), error] { self->didFailWithError(error); });
    return;
  }
  failOnMain(error);
}

void GtkURLSchemeTask::finishOnMain() {
  if (link_->done) {
    // Logged only while the request lives: finishing after WebKit dropped it is an ordinary race,
    // not a misuse.
    if (link_->request) log("URL scheme task finished twice: " + request_.url);
    return;
  }
  // Set before answering, so that the request going away afterwards does not run the stop handler.
  link_->done = true;
  URLResponse response;
  if (response_) {
    response = *response_;
  } else {
    response.url = request_.url;
  }

  // A small file is read at once into memory: WebKit then reads it without the thread hop
  // that each read of a streamed file costs (a page of many small modules pays it per file).
  if (file_ && fileSlice_.length <= kReadAtOnceBytes) {
    // The limit is inclusive: a slice of 65536 bytes is read here, one of 65537 is streamed.
    // Resetting the file afterwards sends the code below down the memory branch.
    body_.resize(static_cast<std::size_t>(fileSlice_.length));
    const auto read = file_->readAt(fileSlice_.first, body_.data(), body_.size());
    body_.resize(read > 0 ? static_cast<std::size_t>(read) : 0);  // shrunk meanwhile: what is left
    file_.reset();
  }
  GObjectRef<GInputStream> stream;
  gint64 length = 0;
  if (file_) {
    length = static_cast<gint64>(fileSlice_.length);
    stream = GObjectRef<GInputStream>::adopt(newFileInputStream(std::move(file_), fileSlice_));
  } else {
    stream = memoryStreamOf(std::move(body_), length);
  }

  auto answer = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), length));
  std::string mimeType;
  if (response.isHTTP) {
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.statusCode),
                                          nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headerFields) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
    // WebKit takes the MIME type apart from the headers, so it is cut out of Content-Type, while
    // the full value stays in the header list.
    if (const auto* contentType = findHeader(response.headerFields, "Content-Type")) {
      mimeType = mimeTypeOfContentType(*contentType);
    }
  } else {
    // A plain response still tells its length and that ranges of it may be asked for.
    webkit_uri_scheme_response_set_status(answer.get(), 200, nullptr);
    mimeType = response.mimeType;
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // A negative length means it is unknown, and then neither header is sent. A length of 1000
    // gives "Content-Length: 1000" and "Accept-Ranges: bytes".
    if (response.expectedContentLength >= 0) {
      soup_message_headers_append(headers, "Content-Length",
                                  std::to_string(response.expectedContentLength).c_str());
      soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    }
    if (!mimeType.empty()) soup_message_headers_append(headers, "Content-Type", mimeType.c_str());
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
  }
  if (!mimeType.empty()) {
    webkit_uri_scheme_response_set_content_type(answer.get(), mimeType.c_str());
  }
  // The request cannot be null here: onRequestGone clears it and sets done together, on the main
  // thread, and done was checked on entry.
  webkit_uri_scheme_request_finish_with_response(link_->request, answer.get());
}

void GtkURLSchemeTask::failOnMain(const WebError& error) {
  if (link_->done) {
    if (link_->request) log("URL scheme task failed after it ended: " + request_.url);
    return;
  }
  link_->done = true;
  // As in finishOnMain, a task that was not done still has its request. Any response or body
  // stored so far is not sent.
  failRequest(link_->request, error.code, error.localizedDescription);
}

}  // namespace odl::gtk
