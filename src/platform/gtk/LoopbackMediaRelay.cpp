/*
 * Answers HTTP requests on the loopback address with files chosen by per-origin resolvers. relay()
 * starts the server on first use, files the resolver under the next index and returns a URL prefix
 * holding the secret and that index. Each connection then runs on a worker thread, which checks
 * the request, has the resolver called on the main loop and streams the requested bytes. The
 * shared State gets its secret and host before the service starts and they are only read
 * afterwards, so just the two lists need the mutex.
 */
#include "platform/gtk/LoopbackMediaRelay.h"

#include <sys/random.h>

#include <chrono>
#include <future>

#include "base/Log.h"
#include "platform/ByteRange.h"
#include "platform/MimeTypes.h"
#include "platform/Platform.h"
#include "platform/ReadableFile.h"
#include "platform/URL.h"
#include "platform/gtk/CallbackData.h"

namespace odl::gtk {
namespace {

constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kBodyPiece = 256 * 1024;
constexpr int kMaxThreads = 8;
constexpr auto kResolveWait = std::chrono::seconds(5);

// Gives 64 hex digits, two for each of the 32 bytes, or an empty string when getrandom fails,
// which start() takes as a reason not to listen. getrandom may deliver fewer bytes than asked,
// hence the loop.
std::string randomSecret() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const auto got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got <= 0) return {};
    filled += static_cast<std::size_t>(got);
  }
  std::string hex;
  for (const unsigned char byte : bytes) hex += strprintf("%02x", byte);
  return hex;
}

// Reads the request head (up to the blank line); nothing when the peer closes first or it
// is too long.
std::optional<std::string> readHead(GInputStream* in) {
  std::string head;
  char byte = 0;
  while (head.size() < kMaxHeadBytes) {
    // Reading one byte at a time takes nothing past the blank line. The limit counts the four
    // closing bytes, so a head of exactly 16384 bytes still passes; the returned text leaves those
    // four out.
    if (g_input_stream_read(in, &byte, 1, nullptr, nullptr) != 1) return std::nullopt;
    head += byte;
    if (head.ends_with("\r\n\r\n")) return head.substr(0, head.size() - 4);
  }
  return std::nullopt;
}

bool writeAll(GOutputStream* out, const void* data, std::size_t size) {
  return g_output_stream_write_all(out, data, size, nullptr, nullptr, nullptr) != FALSE;
}

bool writeText(GOutputStream* out, const std::string& text) {
  return writeAll(out, text.data(), text.size());
}

void answerStatus(GOutputStream* out, int status, const char* reason) {
  writeText(out, strprintf("HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                           status, reason));
}

const char* reasonOf(int status) {
  switch (status) {
    case 206:
      return "Partial Content";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "OK";
  }
}

}  // namespace

LoopbackMediaRelay::LoopbackMediaRelay() = default;

LoopbackMediaRelay::~LoopbackMediaRelay() {
  if (service_) {
    // Stopping only ends the accepting of connections; closing the listener also gives up the
    // port.
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  }
}

bool LoopbackMediaRelay::start() {
  // Later calls return here, so the secret and port stay the same once the server runs. After a
  // failure service_ is still empty, and the next relay() tries again with a new secret.
  if (service_) return true;
  state_->secret = randomSecret();
  if (state_->secret.empty()) {
    log("media relay: no random secret could be made; packaged media will not play");
    return false;
  }
  auto service = GObjectRef<GSocketService>::adopt(g_threaded_socket_service_new(kMaxThreads));
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  const bool added =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
  g_object_unref(address);
  if (!added) {
    log(std::string("media relay: cannot listen on 127.0.0.1: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    return false;
  }
  const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  state_->host = "127.0.0.1:" + std::to_string(port);
  // The handler is connected before the service starts, so no connection arrives without one. The
  // closure owns its own shared_ptr to the state, freed together with the closure.
  g_signal_connect_data(service.get(), "run", G_CALLBACK(&LoopbackMediaRelay::onConnection),
                        makeCallbackData<std::shared_ptr<State>>(state_),
                        &freeClosureData<std::shared_ptr<State>>, GConnectFlags(0));
  g_socket_service_start(service.get());
  service_ = std::move(service);
  return true;
}

std::optional<std::string> LoopbackMediaRelay::relay(const std::string& origin, Resolver resolve) {
  if (!start()) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  state_->origins.push_back(origin);
  state_->resolvers.push_back(std::move(resolve));
  // The index in the URL is the position in both lists: the second registration gets a prefix
  // ending in "/1/". Entries are never removed or reordered, so URLs handed out earlier keep their
  // meaning; registering an origin twice makes two entries.
  return "http://" + state_->host + "/" + state_->secret + "/" +
         std::to_string(state_->origins.size() - 1) + "/";
}

gboolean LoopbackMediaRelay::onConnection(GThreadedSocketService*, GSocketConnection* connection,
                                          GObject*, gpointer data) {
  // Runs on a worker thread; this copy keeps the state alive until serve() returns.
  const std::shared_ptr<State> state = *static_cast<std::shared_ptr<State>*>(data);
  serve(*state, connection);
  return TRUE;
}

std::optional<std::filesystem::path> LoopbackMediaRelay::resolve(State& state, std::size_t origin,
                                                                 const std::string& url) {
  Resolver resolver;
  {
    std::lock_guard lock(state.mutex);
    if (origin >= state.resolvers.size()) return std::nullopt;
    // The resolver is copied so that the lock is released before the wait below. Held during the
    // wait, it would block a relay() call on the main thread, which is the very thread that has to
    // answer.
    resolver = state.resolvers[origin];
  }
  if (!hasPlatform() || !resolver) return std::nullopt;
  // The promise is shared with the posted task because the wait may give up after five seconds; a
  // late answer then still has a live promise to set. Calling this on the main thread would wait
  // out the full time, as the task could not run.
  auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto result = answer->get_future();
  platform().runLoop().post([answer, resolver, url] { answer->set_value(resolver(url)); });
  if (result.wait_for(kResolveWait) != std::future_status::ready) return std::nullopt;
  return result.get();
}

void LoopbackMediaRelay::serve(State& state, GSocketConnection* connection) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  const auto headText = readHead(in);
  if (!headText) return;
  const auto head = parseRelayRequestHead(*headText);
  if (!head) return answerStatus(out, 400, "Bad Request");
  if (head->method != "GET" && head->method != "HEAD") {
    return answerStatus(out, 405, "Method Not Allowed");
  }
  // Only requests to the relay by its own address (no other name that resolves here).
  const auto host = head->headers.find("host");
  std::vector<std::string> origins;
  {
    std::lock_guard lock(state.mutex);
    // Working on a copy means the mutex is not held while the file is looked up and sent.
    origins = state.origins;
  }
  const auto target = relayedURLOf(head->target, state.secret, origins);
  // A wrong host and an unknown path get the same 404, so the answer does not tell which check
  // failed.
  if (host == head->headers.end() || host->second != state.host || !target) {
    return answerStatus(out, 404, "Not Found");
  }
  const auto path = resolve(state, target->first, target->second);
  const auto file = path ? ReadableFile::openRegular(*path) : nullptr;
  if (!file) return answerStatus(out, 404, "Not Found");

  const auto url = URL::parseAsBrowser(target->second);
  // The type follows the extension in the requested URL, not that of the file the resolver
  // returned.
  const std::string extension = url ? url->pathExtension() : std::string();
  const std::string mimeType =
      MimeTypes::system().typeForExtension(extension).value_or("application/octet-stream");
  const auto range = head->headers.find("range");
  const RangeAnswer answer = answerRange(
      range == head->headers.end() ? std::nullopt : std::optional<std::string_view>(range->second),
      file->size());
  std::string response =
      strprintf("HTTP/1.1 %d %s\r\n", answer.statusCode(), reasonOf(answer.statusCode()));
  response += "Content-Type: " + mimeType + "\r\n";
  response += "Content-Length: " + std::to_string(answer.slice.length) + "\r\n";
  response += "Accept-Ranges: bytes\r\nCache-Control: no-cache\r\nConnection: close\r\n";
  // Media elements marked crossorigin (for Web Audio or a canvas) may read it from the
  // relayed origin's pages only.
  response += "Access-Control-Allow-Origin: " + origins[target->first] + "\r\n";
  if (const auto contentRange = answer.contentRange(file->size())) {
    response += "Content-Range: " + *contentRange + "\r\n";
  }
  response += "\r\n";
  // HEAD gets the same header fields as GET, including the length, but no body.
  if (!writeText(out, response) || head->method == "HEAD") return;

  std::vector<std::uint8_t> piece(kBodyPiece);
  const std::uint64_t end = answer.slice.first + answer.slice.length;
  // Sends the slice in pieces of at most 256 KiB: 600000 bytes go out as 262144, 262144 and 75712.
  // A short read only advances the offset by what came. If the file ends early or the peer is
  // gone, sending stops with fewer bytes than Content-Length announced.
  for (std::uint64_t offset = answer.slice.first; offset < end;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBodyPiece, end - offset));
    const auto count = file->readAt(offset, piece.data(), wanted);
    if (count <= 0 || !writeAll(out, piece.data(), static_cast<std::size_t>(count))) return;
    offset += static_cast<std::uint64_t>(count);
  }
}

}  // namespace odl::gtk
