// `ondrel webdriver APP_DIR [--port N] [--driver PATH] [-- RUN_OPTIONS...]`: a WebDriver
// server for one application. It starts WebKit's own driver (WebKitWebDriver) on a loopback
// port of its own and relays every W3C request to it, with what WebDriverFront.h says
// changed: a client asks for the application by its display name, "ondrel" or the
// engine's usual browser name, needs no browser options, and gets an error when the
// application's allow lists refuse a navigation.

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/WebDriverFront.h"
#include "base/Expected.h"
#include "base/Json.h"
#include "cli/Commands.h"
#include "platform/Bundle.h"
#include "platform/gtk/AutomationReport.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/GtkPlatform.h"

namespace odl {
namespace {

// Puts a libsoup server in front of a driver subprocess and passes requests between them on one
// GLib main loop. run() makes the report file first, because the driver's environment carries its
// path, then starts the driver, waits until it answers and only then listens for clients. Each
// relayed request becomes an Exchange, which travels through the asynchronous send and comes back
// in onAnswered. For a navigation, the Exchange also remembers how long the report was at sending
// time, so that only lines added since then can turn the driver's success into an error. A signal
// or the end of the driver stops the loop, and run() then cleans up.
constexpr const char* kUsage =
    "usage: ondrel webdriver APP_DIR [--port N] [--driver PATH] [-- RUN_OPTIONS...]\n"
    "  a W3C WebDriver server for the application: it starts WebKit's driver\n"
    "  (WebKitWebDriver) and relays every request to it. A session starts the application\n"
    "  with `ondrel run APP_DIR --automation RUN_OPTIONS...`; it may ask for the browser\n"
    "  name \"ondrel\", the application's display name or \"MiniBrowser\", and needs no\n"
    "  webkitgtk:browserOptions. A navigation the application's allow lists refuse answers\n"
    "  the error \"invalid argument\".\n"
    "  --port N       the port to listen on, on 127.0.0.1 only (default 4444)\n"
    "  --driver PATH  WebKit's driver program (default WebKitWebDriver)\n";

// What the command line asks for. An empty appDir means that no folder has been given yet, and
// runOptions holds the words after "--" unread.
struct FrontOptions {
  std::string appDir;
  unsigned port = 4444;
  std::string driver = "WebKitWebDriver";
  std::vector<std::string> runOptions;
};

// Accepts the text only when all of it is a number in range. from_chars takes no sign or leading
// space for an unsigned value and stops at the first character that is no digit: "44x4" parses as
// 44 but leaves `end` before the end of the text, so it is refused, as are "0" and "70000".
Expected<unsigned> parsePort(std::string_view text) {
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) {
    return fail("--port needs a port number (1-65535), not \"" + std::string(text) + "\"");
  }
  return port;
}

Expected<FrontOptions> parseOptions(int argc, char** argv) {
  FrontOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      // Everything after "--" belongs to `ondrel run` and is copied without a check, so an option
      // unknown here does not fail. When "--" comes last, the range is empty.
      options.runOptions.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--port" || arg == "--driver") {
      if (i + 1 >= argc) return fail("missing value for " + arg);
      const std::string value = argv[++i];
      if (arg == "--driver") {
        options.driver = value;
        // The --driver value is done with here; what follows in this branch handles --port alone.
        continue;
      }
      const auto port = parsePort(value);
      if (!port) return fail(port.error());
      options.port = *port;
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (options.appDir.empty()) {
      options.appDir = arg;
    } else {
      return fail("unexpected argument " + arg);
    }
  }
  if (options.appDir.empty()) return fail("missing APP_DIR");
  return options;
}

// Follows the /proc link to the running program, so that sessions start the same executable as
// this one; if the link cannot be read, the plain command name stands in.
std::string selfExecutable() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("ondrel") : path.string();
}

// A loopback port no one listens on now, for the driver.
Expected<unsigned> freeLoopbackPort() {
  auto listener = gtk::GObjectRef<GSocketListener>::adopt(g_socket_listener_new());
  GError* error = nullptr;
  // GLib picks the port and binds it; 0 is its sign of failure, as no listener can have that port.
  const guint16 port = g_socket_listener_add_any_inet_port(listener.get(), nullptr, &error);
  if (port == 0) {
    std::string message = error ? error->message : "no free port";
    g_clear_error(&error);
    return fail("no free loopback port for the driver: " + message);
  }
  // The driver is given the number and not the socket, so the port has to be released before the
  // driver can bind it.
  g_socket_listener_close(listener.get());
  return static_cast<unsigned>(port);
}

// The refusal report: an empty file in a fresh folder only this user can enter, removed
// with the front.
class RefusalReport {
 public:
  // Creation can fail in two places, which a constructor could not return as an error, so callers
  // come through here.
  static Expected<std::unique_ptr<RefusalReport>> create() {
    GError* error = nullptr;
    gchar* folder = g_dir_make_tmp("ondrel-webdriver-XXXXXX", &error);
    if (!folder) {
      std::string message = error ? error->message : "?";
      g_clear_error(&error);
      return fail("cannot make a folder for the driver's report: " + message);
    }
    // From here the object owns the folder: if the file cannot be created below, its destructor
    // removes the folder again. The constructor has copied the name, so the GLib string can be
    // freed.
    auto report = std::make_unique<RefusalReport>(folder);
    g_free(folder);
    // Only the file's existence matters here, so the descriptor is closed at once; readers and
    // writers open it by path.
    const int fd = ::open(report->path_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create " + report->path_.string());
    ::close(fd);
    return report;
  }
  explicit RefusalReport(const char* folder) : path_(std::filesystem::path(folder) / "refusals") {}
  ~RefusalReport() {
    std::error_code ignored;
    std::filesystem::remove_all(path_.parent_path(), ignored);
  }
  // A copy would remove the same folder a second time, and while the other object still used it.
  RefusalReport(const RefusalReport&) = delete;
  RefusalReport& operator=(const RefusalReport&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A file that cannot be measured counts as empty, and since(0) then returns the whole report.
  std::uintmax_t size() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    return error ? 0 : size;
  }
  // What was written after the first `from` bytes.
  std::string since(std::uintmax_t from) const {
    std::string text;
    gchar* contents = nullptr;
    gsize length = 0;
    // With 120 bytes noted earlier and 180 in the file now, the last 60 are returned. A file that
    // has not grown, or cannot be read, gives an empty string.
    if (g_file_get_contents(path_.c_str(), &contents, &length, nullptr) && length > from) {
      text.assign(contents + from, length - from);
    }
    g_free(contents);
    return text;
  }

 private:
  std::filesystem::path path_;
};

class WebDriverFrontServer;

// One request on its way to the driver and back.
struct Exchange {
  // Not owned. The front lives in runWebDriverCommand and outlasts the main loop that delivers the
  // answers.
  WebDriverFrontServer* front = nullptr;
  gtk::GObjectRef<SoupServerMessage> request;
  // Kept until the answer is in, since onAnswered reads the HTTP status from it.
  gtk::GObjectRef<SoupMessage> upstream;
  // A Navigate To: its session, URL and where the report ended when it was sent.
  std::optional<std::string> navigationSession;
  // This and reportOffset have a meaning only when navigationSession is set.
  std::string navigationURL;
  std::uintmax_t reportOffset = 0;
};

class WebDriverFrontServer {
 public:
  WebDriverFrontServer(FrontOptions options, WebDriverSessionDefaults defaults)
      : options_(std::move(options)), defaults_(std::move(defaults)) {}

  // Returns the exit status: 0 after a signal, 1 when a step of the start fails or the driver ends
  // by itself. Failures before the driver runs return directly; later ones go through
  // stopDriverWith, so that no driver is left behind.
  int run() {
    auto report = RefusalReport::create();
    if (!report) return failure(report.error().message);
    report_ = std::move(*report);
    const auto driverPort = freeLoopbackPort();
    if (!driverPort) return failure(driverPort.error().message);
    driverBase_ = "http://127.0.0.1:" + std::to_string(*driverPort);
    if (const auto started = startDriver(*driverPort); !started) {
      return failure(started.error().message);
    }
    // Waiting comes before listening, so that a client able to connect finds a driver that already
    // answers.
    if (const auto ready = waitForDriver(); !ready) return stopDriverWith(ready.error().message);
    if (const auto listening = listen(); !listening) {
      return stopDriverWith(listening.error().message);
    }
    std::fprintf(stderr,
                 "ondrel webdriver: listening on http://127.0.0.1:%u/ for %s; sessions may ask "
                 "for the browser name \"ondrel\" or \"%s\" (Ctrl+C stops)\n",
                 options_.port, options_.appDir.c_str(), defaults_.displayName.c_str());
    // The loop must exist before the callbacks below are registered, because each of them quits
    // it.
    loop_ = g_main_loop_new(nullptr, FALSE);
    const guint interrupt = g_unix_signal_add(SIGINT, &WebDriverFrontServer::onSignal, this);
    const guint terminate = g_unix_signal_add(SIGTERM, &WebDriverFrontServer::onSignal, this);
    g_subprocess_wait_async(driver_.get(), nullptr, &WebDriverFrontServer::onDriverExited, this);
    g_main_loop_run(loop_);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    g_main_loop_unref(loop_);
    soup_server_disconnect(server_.get());
    // A driver whose end stopped the loop needs no signal; after Ctrl+C or SIGTERM it is still
    // running and is told to end.
    if (!driverExited_) g_subprocess_send_signal(driver_.get(), SIGTERM);
    return status_;
  }

  // Relays one request.
  void relay(SoupServerMessage* message, const char* path) {
    // Checked before the body is read or anything is sent to the driver. Answers given directly in
    // this method need no pause: libsoup sends them once the handler returns.
    if (!fromLoopbackName(message)) {
      answer(message, SOUP_STATUS_FORBIDDEN,
             webDriverErrorAnswer("unknown error", "wrong Host header"));
      return;
    }
    const std::string method = soup_server_message_get_method(message);
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GBytes* flat = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(flat, &size));
    // The length is passed explicitly because the body need not end in a zero byte, and GLib may
    // return null data for an empty one.
    std::string text(data ? data : "", size);
    g_bytes_unref(flat);

    auto exchange = std::make_unique<Exchange>();
    exchange->front = this;
    const std::string_view route = path;
    if (method == "POST" && route == "/session") {
      // The new session request is rewritten with the application's defaults, and the rewritten
      // text is what the driver receives. A request that cannot be prepared is answered here and
      // never reaches the driver.
      auto prepared = prepareNewSession(text, defaults_);
      if (!prepared) {
        answer(message, SOUP_STATUS_BAD_REQUEST,
               webDriverErrorAnswer("invalid argument", prepared.error().message));
        return;
      }
      text = std::move(*prepared);
    } else if (method == "POST") {
      // Must run before the request is sent: the report's length is taken here, and a refusal
      // written earlier than that would be missed.
      noteNavigation(route, text, *exchange);
    }

    GUri* requested = soup_server_message_get_uri(message);
    std::string target = driverBase_ + path;
    if (const char* query = g_uri_get_query(requested)) target += std::string("?") + query;
    SoupMessage* upstream = soup_message_new(method.c_str(), target.c_str());
    if (!upstream) {
      answer(message, SOUP_STATUS_BAD_REQUEST, webDriverErrorAnswer("unknown command", "bad path"));
      return;
    }
    exchange->upstream = gtk::GObjectRef<SoupMessage>::adopt(upstream);
    // A POST carries its body even when that is empty; other methods get one only if the client
    // sent some text.
    if (method == "POST" || !text.empty()) {
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      soup_message_set_request_body_from_bytes(upstream, "application/json; charset=utf-8", bytes);
      g_bytes_unref(bytes);
    }
    // The extra reference keeps the client's message alive until onAnswered, after this handler
    // has returned.
    exchange->request = gtk::GObjectRef<SoupServerMessage>::retain(message);
    // Without the pause libsoup would answer the client as soon as the handler returns, before the
    // driver's reply is there. Every path through onAnswered therefore has to unpause the message.
    soup_server_message_pause(message);
    // release() hands the Exchange to the callback, which takes it back into a unique_ptr.
    soup_session_send_and_read_async(session_.get(), upstream, G_PRIORITY_DEFAULT, nullptr,
                                     &WebDriverFrontServer::onAnswered, exchange.release());
  }

 private:
  // A Navigate To (`/session/ID/url`): the front checks the report once the driver answers.
  void noteNavigation(std::string_view route, std::string_view body, Exchange& exchange) const {
    constexpr std::string_view prefix = "/session/";
    constexpr std::string_view suffix = "/url";
    // "/session/ab12/url" has 17 characters; without the 9 of the prefix and the 4 of the suffix,
    // "ab12" is left. The length test turns away "/session/url", where prefix and suffix share a
    // slash and no id lies between them.
    if (!route.starts_with(prefix) || !route.ends_with(suffix) ||
        route.size() <= prefix.size() + suffix.size()) {
      return;
    }
    const auto session = route.substr(prefix.size(), route.size() - prefix.size() - suffix.size());
    // A slash in the rest means a longer route, such as "/session/ab12/x/url", which is no
    // navigation.
    if (session.find('/') != std::string_view::npos) return;
    const auto parsed = parseJson(body);
    const Value* url = parsed ? parsed->get("url") : nullptr;
    // A body without a text "url" is relayed unchanged and left to the driver to judge; the
    // exchange simply is not marked as a navigation.
    if (!url || !url->isString()) return;
    exchange.navigationSession = std::string(session);
    exchange.navigationURL = url->asString();
    exchange.reportOffset = report_->size();
  }

  static void onAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
    GError* error = nullptr;
    GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    SoupServerMessage* message = exchange->request.get();
    // Null means that no HTTP answer came at all. An error status from the driver arrives with a
    // body and is relayed below like a success.
    if (!bytes) {
      const std::string why = error ? error->message : "?";
      g_clear_error(&error);
      exchange->front->answer(
          message, SOUP_STATUS_BAD_GATEWAY,
          webDriverErrorAnswer("unknown error", "WebKitWebDriver did not answer: " + why));
      soup_server_message_unpause(message);
      return;
    }
    gsize size = 0;
    const auto* data_ = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data_ ? data_ : "", size);
    g_bytes_unref(bytes);
    guint status = soup_message_get_status(exchange->upstream.get());
    // Only a success is looked into, since an error from the driver already tells the client that
    // the navigation failed. Session and URL are both compared, as other sessions may have added
    // to the same report in the meantime.
    if (status == SOUP_STATUS_OK && exchange->navigationSession &&
        reportsRefusal(exchange->front->report_->since(exchange->reportOffset),
                       *exchange->navigationSession, exchange->navigationURL)) {
      status = SOUP_STATUS_BAD_REQUEST;
      text = refusedNavigationAnswer(exchange->navigationURL);
    }
    exchange->front->answer(message, status, text);
    soup_server_message_unpause(message);
  }

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                        gpointer self) {
    static_cast<WebDriverFrontServer*>(self)->relay(message, path);
  }

  static gboolean onSignal(gpointer self) {
    g_main_loop_quit(static_cast<WebDriverFrontServer*>(self)->loop_);
    // The source stays installed so that run() can remove it by its id after the loop.
    return G_SOURCE_CONTINUE;
  }

  // Called once the driver has ended, whatever the cause. The flag keeps run() from signalling it,
  // and the status makes the command fail.
  static void onDriverExited(GObject*, GAsyncResult*, gpointer data) {
    auto* self = static_cast<WebDriverFrontServer*>(data);
    self->driverExited_ = true;
    std::fputs("ondrel webdriver: WebKitWebDriver ended\n", stderr);
    self->status_ = 1;
    g_main_loop_quit(self->loop_);
  }

  void answer(SoupServerMessage* message, guint status, const std::string& text) const {
    soup_server_message_set_status(message, status, nullptr);
    // The text is copied because it belongs to the caller and is gone before libsoup writes the
    // response.
    soup_server_message_set_response(message, "application/json; charset=utf-8", SOUP_MEMORY_COPY,
                                     text.data(), text.size());
  }

  // A page in a browser may reach a loopback port through a name of its own (DNS
  // rebinding); the front answers only requests addressed to the loopback names.
  bool fromLoopbackName(SoupServerMessage* message) const {
    const char* host =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host");
    if (!host) return false;
    const std::string port = ":" + std::to_string(options_.port);
    for (const char* name : {"127.0.0.1", "localhost"}) {
      // The port is part of the comparison: with port 4444, "localhost:4444" passes, while another
      // name with the same port does not. A request without a Host header was refused above.
      if (std::string(host) == name + port) return true;
    }
    return false;
  }

  Expected<void> startDriver(unsigned port) {
    auto launcher = gtk::GObjectRef<GSubprocessLauncher>::adopt(
        g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
    // Set in the driver's environment and not in this process's own; TRUE replaces a value
    // inherited from outside.
    g_subprocess_launcher_setenv(launcher.get(), gtk::kAutomationReportVariable,
                                 report_->path().c_str(), TRUE);
    const std::string portArgument = "--port=" + std::to_string(port);
    GError* error = nullptr;
    GSubprocess* driver =
        g_subprocess_launcher_spawn(launcher.get(), &error, options_.driver.c_str(),
                                    portArgument.c_str(), "--host=local", nullptr);
    if (!driver) {
      std::string message = error ? error->message : "?";
      g_clear_error(&error);
      return fail("cannot start " + options_.driver + " (Debian's webkit2gtk-driver): " + message);
    }
    driver_ = gtk::GObjectRef<GSubprocess>::adopt(driver);
    // One session serves both the blocking probes of waitForDriver and the relayed requests.
    session_ = gtk::GObjectRef<SoupSession>::adopt(soup_session_new());
    return {};
  }

  // Until the driver answers its status, for ten seconds.
  Expected<void> waitForDriver() {
    const std::string status = driverBase_ + "/status";
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (!g_subprocess_get_identifier(driver_.get())) break;  // the driver has ended
      auto probe =
          gtk::GObjectRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, status.c_str()));
      GBytes* answer = soup_session_send_and_read(session_.get(), probe.get(), nullptr, nullptr);
      if (answer) {
        g_bytes_unref(answer);
        // Any other status counts as not ready yet and leads to another try after a tenth of a
        // second.
        if (soup_message_get_status(probe.get()) == SOUP_STATUS_OK) return {};
      }
      g_usleep(100 * 1000);
    }
    return fail(options_.driver + " did not start");
  }

  Expected<void> listen() {
    server_ = gtk::GObjectRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
    // The null path makes this the handler for every path, so relay() sees all requests.
    soup_server_add_handler(server_.get(), nullptr, &WebDriverFrontServer::onRequest, this,
                            nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, options_.port);
    // The socket address keeps its own reference to the loopback address.
    g_object_unref(loopback);
    GError* error = nullptr;
    const gboolean listening =
        soup_server_listen(server_.get(), address, SoupServerListenOptions{}, &error);
    g_object_unref(address);
    if (!listening) {
      std::string message = error ? error->message : "?";
      g_clear_error(&error);
      return fail("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + message);
    }
    return {};
  }

  // For failures once the driver has been started; returns the exit status that run() passes on.
  int stopDriverWith(const std::string& message) {
    g_subprocess_send_signal(driver_.get(), SIGTERM);
    return failure(message);
  }

  static int failure(const std::string& message) {
    std::fprintf(stderr, "ondrel webdriver: %s\n", message.c_str());
    return 1;
  }

  FrontOptions options_;
  WebDriverSessionDefaults defaults_;
  std::unique_ptr<RefusalReport> report_;
  std::string driverBase_;
  gtk::GObjectRef<GSubprocess> driver_;
  gtk::GObjectRef<SoupSession> session_;
  gtk::GObjectRef<SoupServer> server_;
  GMainLoop* loop_ = nullptr;
  bool driverExited_ = false;
  int status_ = 0;
};

}  // namespace

int runWebDriverCommand(int argc, char** argv) {
  if (asksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto options = parseOptions(argc, argv);
  if (!options) return usageError("webdriver", options.error().message);
  // Opened here only to check the folder and read the display name; the application itself is
  // started later, for a session.
  const auto bundle = Bundle::open(options->appDir);
  if (!bundle) {
    std::fprintf(stderr, "ondrel webdriver: %s is not an application folder (no config.xml)\n",
                 options->appDir.c_str());
    return 2;
  }
  WebDriverSessionDefaults defaults;
  defaults.displayName = gtk::GtkPlatform::displayNameOf(*bundle);
  defaults.binary = selfExecutable();
  // The absolute path keeps the command valid whatever folder the application is started from.
  defaults.args = {"run", std::filesystem::absolute(options->appDir).string(), "--automation"};
  // The user's options follow the fixed ones: "-- --verbose" gives "run /path/App --automation
  // --verbose". They are copied before `options` is moved into the front below.
  defaults.args.insert(defaults.args.end(), options->runOptions.begin(), options->runOptions.end());
  WebDriverFrontServer front(std::move(*options), std::move(defaults));
  return front.run();
}

}  // namespace odl
