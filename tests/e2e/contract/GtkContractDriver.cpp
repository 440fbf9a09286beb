// The web view contract (tests/contract) in real WebKit: the desktop backend's web view in a
// window of its own, the suite's pages served on loopback, the user's click given through
// the X server's test extension. Run under Xvfb by test_contract.sh.

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/Json.h"
#include "cli/DesktopServices.h"
#include "contract/WebViewContract.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/TestSupport.h"

namespace odl::contract {
namespace {

// Puts a real GTK web view and a small loopback HTTP server in one process, so a test can act as
// the page, the host application or the user. Construction writes a minimal application folder,
// creates the platform and its root view, then starts the server on a thread of its own. A test
// makes a web view, triggers something by a load, a script or a click, and calls waitUntil, which
// turns the GLib main loop on the calling thread until the effect shows. The HTTP handlers run off
// that thread and touch none of the driver's members.
constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.example.contract</string>
</dict></plist>)";

// Limits one waitUntil call, not a whole test; pageFetches waits twice and so can take about twice
// this.
constexpr auto kDeadline = std::chrono::seconds(30);

std::string page(const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>contract</title></head>"
         "<body style=\"margin:0\">" +
         body + "</body></html>";
}

// A left click at a point of the screen (the window sits at its origin on a display without
// a window manager), through libXtst as a person's click arrives.
bool clickAt(int x, int y) {
  // Loading the libraries at run time keeps them out of the link step; a missing one makes the
  // click return false.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (!x11 || !xtst) return false;
  using OpenDisplay = void* (*)(const char*);
  using Flush = int (*)(void*);
  using Motion = int (*)(void*, int, int, int, unsigned long);
  using Button = int (*)(void*, unsigned, int, unsigned long);
  // The signatures are written by hand with the display as a plain pointer. The casts hide any
  // mismatch from the compiler, so they must agree with the C declarations in Xlib and XTest.
  const auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  const auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
  const auto closeDisplay = reinterpret_cast<Flush>(dlsym(x11, "XCloseDisplay"));
  const auto motion = reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeMotionEvent"));
  const auto button = reinterpret_cast<Button>(dlsym(xtst, "XTestFakeButtonEvent"));
  if (!open || !flush || !closeDisplay || !motion || !button) return false;
  // A null name selects the display in DISPLAY. This is a connection separate from GTK's, so the
  // events reach the window through the server.
  void* display = open(nullptr);
  if (!display) return false;
  // Screen -1 means the one the pointer is on, and the final 0 asks for no delay.
  motion(display, -1, x, y, 0);
  // Button 1 goes down (1) and then up (0), each after a 20 ms delay.
  button(display, 1, 1, 20);
  button(display, 1, 0, 20);
  flush(display);
  closeDisplay(display);
  return true;
}

class GtkContractDriver final : public ContractDriver {
 public:
  GtkContractDriver() {
    // Must precede any other GTK call; it ends the process if no display can be opened.
    gtk_init();
    temp_.write("app/Info.plist", kInfoPlist);
    temp_.write("app/config.xml", test::kMinimalConfigXml);
    temp_.write("app/www/index.html", "");
    platform_ = gtk::GtkPlatform::create(temp_.path() / "app", temp_.path() / "data", nullptr);
    setPlatform(platform_);
    installDesktopServices(platform_, {});
    root_ = platform_->createView(Rect{0, 0, 480, 800});
    platform_->presentRootView(root_);
    serve();
  }
  ~GtkContractDriver() override {
    // Views leave the root while the platform still exists, and dropping the references comes
    // before tearDown.
    for (const auto& view : views_) view->removeFromSuperview();
    views_.clear();
    // Stopping makes listen_after_bind return, which lets the join finish. Destroying a thread
    // that is still joinable would terminate the process.
    server_.stop();
    if (serverThread_.joinable()) serverThread_.join();
    platform_->tearDown();
    setPlatform(nullptr);
  }

  std::string url(const std::string& path) const override {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::shared_ptr<WebView> makeWebView(const std::shared_ptr<WebViewNavigationDelegate>& delegate,
                                       const std::shared_ptr<URLSchemeHandler>& handler) override {
    WebViewConfiguration configuration;
    configuration.setURLSchemeHandler(handler, RecordingSchemeHandler::kScheme);
    // hostScriptOpensWindow calls window.open without a user gesture, which WebKit blocks by
    // default.
    configuration.javaScriptCanOpenWindowsAutomatically = true;
    auto view = platform_->createWebView(Rect{0, 0, 480, 800}, configuration);
    // Set before the view is handed out, so the delegate is in place for the first load.
    view->setNavigationDelegate(delegate);
    root_->addSubview(view);
    views_.push_back(view);
    return view;
  }

  bool waitUntil(const std::function<bool()>& done) override {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // Wakes the loop now and then, so the condition is looked at without an event.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // Checked first, so a condition that already holds returns true without turning the loop.
    bool met = done();
    while (!met && std::chrono::steady_clock::now() < deadline) {
      // TRUE blocks until some source is ready. The 20 ms tick bounds that sleep, so the deadline
      // is still noticed when nothing else happens.
      g_main_context_iteration(nullptr, TRUE);
      met = done();
    }
    g_source_remove(tick);
    return met;
  }

  void load(WebView& webView, const std::string& absoluteURL) override {
    URLRequest request;
    request.url = absoluteURL;
    webView.loadRequest(request);
  }

  // The centre of the 480 by 800 view. The link fills the viewport in /link, and in /framedlink
  // the iframe does, so the same point hits both. The call only sends the input; its effect
  // appears once the loop turns.
  void userClicksTheLink(WebView&) override { clickAt(240, 400); }
  void userClicksTheLinkInTheIframe(WebView&) override { clickAt(240, 400); }

  void hostScriptNavigates(WebView& webView, const std::string& absoluteURL) override {
    webView.evaluateJavaScript("location.href = " + javaScriptStringLiteral(absoluteURL), nullptr);
  }
  void hostScriptAddsIframe(WebView& webView, const std::string& absoluteURL) override {
    // The trailing 0 makes the script's result a plain number instead of the element that
    // appendChild returns.
    webView.evaluateJavaScript("var f = document.createElement('iframe'); f.src = " +
                                   javaScriptStringLiteral(absoluteURL) +
                                   "; document.body.appendChild(f); 0",
                               nullptr);
  }
  void hostScriptOpensWindow(WebView& webView, const std::string& absoluteURL) override {
    webView.evaluateJavaScript("window.open(" + javaScriptStringLiteral(absoluteURL) + "); 0",
                               nullptr);
  }

  // The fetch outlives the script that starts it, so its outcome is parked in window.__fetched and
  // polled from here. Status 200, X-Contract "a" and body "hi" give "200 a hi"; without that
  // header the middle word is "null". A rejected fetch gives text starting with "error", and no
  // outcome in time gives an empty optional.
  std::optional<std::string> pageFetches(
      WebView& webView, const std::string& absoluteURL,
      const std::map<std::string, std::string>& headers) override {
    Dictionary headerObject;
    for (const auto& [name, value] : headers) headerObject.set(name, Value(value));
    webView.evaluateJavaScript(
        "window.__fetched = null; fetch(" + javaScriptStringLiteral(absoluteURL) +
            ", {headers: " + toJson(Value(headerObject)).value_or("{}") +
            "}).then(r => r.text().then(t => { window.__fetched = r.status + ' ' + "
            "r.headers.get('X-Contract') + ' ' + t; })).catch(e => { window.__fetched = "
            "'error ' + e; }); 0",
        nullptr);
    std::optional<std::string> result;
    // Keeps one question in flight at a time. A null answer clears the flag without setting a
    // result, so the next check asks again.
    bool asking = false;
    waitUntil([&] {
      if (!asking) {
        asking = true;
        webView.evaluateJavaScript("window.__fetched", [&](const Value& value, const auto&) {
          asking = false;
          if (value.isString()) result = value.asString();
        });
      }
      return result.has_value();
    });
    // The last question may still be out: let it come back before `result` goes away.
    waitUntil([&] { return !asking; });
    // An answer that arrives during the second wait still counts.
    return result;
  }
  // The controller is kept on window so that a later script can reach it; the empty catch swallows
  // the rejection that aborting causes.
  void pageStartsAFetch(WebView& webView, const std::string& absoluteURL) override {
    webView.evaluateJavaScript("window.__abort = new AbortController(); fetch(" +
                                   javaScriptStringLiteral(absoluteURL) +
                                   ", {signal: window.__abort.signal}).catch(() => {}); 0",
                               nullptr);
  }
  // Needs pageStartsAFetch first in the same document, since a navigation discards window.__abort.
  void pageAbandonsItsFetch(WebView& webView) override {
    webView.evaluateJavaScript("window.__abort.abort(); 0", nullptr);
  }

 private:
  void serve() {
    const auto to = [](const httplib::Request& request, const char* name) {
      return request.has_param(name) ? request.get_param_value(name) : std::string("/plain/x");
    };
    server_.Get(R"(/plain/.*)", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(page("plain"), "text/html");
    });
    server_.Get("/link", [to](const httplib::Request& request, httplib::Response& response) {
      response.set_content(page("<a href=\"" + to(request, "to") +
                                "\" style=\"position:fixed;inset:0;display:block\">link</a>"),
                           "text/html");
    });
    // The decoded target is written into a nested query as it stands: to=/plain/a yields an iframe
    // at /link?to=/plain/a. It must therefore hold no "&" or "#".
    server_.Get("/framedlink", [to](const httplib::Request& request, httplib::Response& response) {
      response.set_content(page("<iframe src=\"/link?to=" + to(request, "to") +
                                "\" style=\"position:fixed;inset:0;width:100%;height:100%;"
                                "border:0\"></iframe>"),
                           "text/html");
    });
    server_.Get("/meta", [to](const httplib::Request& request, httplib::Response& response) {
      response.set_content(
          page("<meta http-equiv=\"refresh\" content=\"0;url=" + to(request, "to") + "\">"),
          "text/html");
    });
    server_.Get("/script", [to](const httplib::Request& request, httplib::Response& response) {
      response.set_content(page("<script>location.replace('" + to(request, "to") + "')</script>"),
                           "text/html");
    });
    server_.Get("/iframe", [to](const httplib::Request& request, httplib::Response& response) {
      response.set_content(page("<iframe src=\"" + to(request, "src") + "\"></iframe>"),
                           "text/html");
    });
    server_.Get("/redirect", [to](const httplib::Request& request, httplib::Response& response) {
      response.set_redirect(to(request, "to"));
    });
    // The sleep occupies a server worker, not the main loop. Ending the driver during such a
    // request waits for it to finish.
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      response.set_content(page("slow"), "text/html");
    });
    // Binding happens before the thread starts, so port_ is set by the time url() can be called;
    // listening blocks and needs the thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    serverThread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  // Declared first and so destroyed last, after the platform that was given paths inside it.
  test::TempDir temp_;
  std::shared_ptr<gtk::GtkPlatform> platform_;
  std::shared_ptr<View> root_;
  std::vector<std::shared_ptr<WebView>> views_;
  httplib::Server server_;
  std::thread serverThread_;
  int port_ = 0;
};

}  // namespace

std::unique_ptr<ContractDriver> makeContractDriver() {
  return std::make_unique<GtkContractDriver>();
}

}  // namespace odl::contract
