// A plugin for the end-to-end tests, linked only into the test build of the host
// (ondrel_e2e). It answers in every way the bridge allows (values, bytes, multipart,
// kept callbacks, failures), hands the page values of the test's environment, counts page
// loads across web content processes, moves the keyboard focus away from the application
// window and back, holds app-scheme requests under "/_probe_hold_" unanswered (and logs
// when WebKit stops one), logs the host view's life-cycle notifications, resizes and hides
// the window on request, and ends the run when the page is done.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <numeric>
#include <vector>

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLPluginResult.h"
#include "platform/Platform.h"

namespace odl {

class E2EProbe : public ODLPlugin {
 public:
  E2EProbe() {
    registerAction("echo", &E2EProbe::echo);
    registerAction("echoMultipart", &E2EProbe::echoMultipart);
    registerAction("stream", &E2EProbe::stream);
    registerAction("fail", &E2EProbe::fail);
    registerAction("env", &E2EProbe::env);
    registerAction("count", &E2EProbe::count);
    registerAction("takeFocus", &E2EProbe::takeFocus);
    registerAction("returnFocus", &E2EProbe::returnFocus);
    registerAction("finish", &E2EProbe::finish);
    registerAction("resizeWindow", &E2EProbe::resizeWindow);
    registerAction("hideWindowBriefly", &E2EProbe::hideWindowBriefly);
  }

  // Logs the host view's life-cycle notifications as "E2E-PROBE NAME [WIDTHxHEIGHT]".
  void pluginInitialize() override {
    for (const char* name :
         {"ODLViewWillAppearNotification", "ODLViewDidAppearNotification",
          "ODLViewWillDisappearNotification", "ODLViewDidDisappearNotification",
          "ODLViewWillLayoutSubviewsNotification", "ODLViewDidLayoutSubviewsNotification",
          "ODLViewWillTransitionToSizeNotification"}) {
      viewEvents_.push_back(platform().notificationCenter().addObserver(
          name, [name](const Notification& notification) {
            std::string line = std::string("E2E-PROBE ") + name;
            if (notification.payload.isDictionary()) {
              const Dictionary& size = notification.payload.asDictionary();
              const Value* width = size.find("width");
              const Value* height = size.find("height");
              if (width && height) {
                line += strprintf(" %.0fx%.0f", width->asDouble(), height->asDouble());
              }
            }
            log(line);
          }));
    }
  }

  // Argument 0 comes back as it arrived; bytes come back as bytes.
  void echo(const ODLInvokedUrlCommand& command) {
    const Value value = command.argumentAtIndex(0);
    if (value.isBytes()) {
      const Bytes& bytes = value.asBytes();
      const unsigned long sum = std::accumulate(bytes.begin(), bytes.end(), 0ul);
      log(strprintf("Probe received %zu bytes, sum %lu", bytes.size(), sum));
      sendResult(ODLPluginResult::resultWithStatusMessageAsArrayBuffer(ODLCommandStatus_OK, bytes),
                 command.callbackId());
      return;
    }
    sendResult(ODLPluginResult(ODLCommandStatus_OK, value), command.callbackId());
  }

  // All arguments come back as the parts of one multipart answer.
  void echoMultipart(const ODLInvokedUrlCommand& command) {
    sendResult(ODLPluginResult::resultWithStatusMessageAsMultipart(ODLCommandStatus_OK,
                                                                   command.arguments()),
               command.callbackId());
  }

  // Argument 0 answers "tick N" on a kept callback, one per run-loop turn, then "done".
  void stream(const ODLInvokedUrlCommand& command) {
    const auto total = command.argumentAtIndex(0, Value(3)).asInt();
    sendTick(command.callbackId(), 1, total);
  }

  void fail(const ODLInvokedUrlCommand& command) {
    sendResult(ODLPluginResult(ODLCommandStatus_ERROR, command.argumentAtIndex(0)),
               command.callbackId());
  }

  // The value of the environment variable named by argument 0, or null.
  void env(const ODLInvokedUrlCommand& command) {
    const char* value = std::getenv(command.argumentAtIndex(0).asString().c_str());
    sendResult(ODLPluginResult(ODLCommandStatus_OK, value ? Value(value) : Value()),
               command.callbackId());
  }

  // A counter per name that lives in the host process, so it survives page reloads.
  void count(const ODLInvokedUrlCommand& command) {
    const auto n = ++counters_[command.argumentAtIndex(0).asString()];
    sendResult(ODLPluginResult::resultWithStatusMessageAsInt(ODLCommandStatus_OK, n),
               command.callbackId());
  }

  // Shows a window of its own, which takes the keyboard focus from the application's.
  void takeFocus(const ODLInvokedUrlCommand& command) {
    if (focusWindow_ == nullptr) {
      focusWindow_ = gtk_window_new();
      gtk_window_set_title(GTK_WINDOW(focusWindow_), "E2E focus thief");
      gtk_window_set_default_size(GTK_WINDOW(focusWindow_), 120, 80);
    }
    gtk_window_present(GTK_WINDOW(focusWindow_));
    sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
  }

  // Closes that window and gives the focus back to the application's window.
  void returnFocus(const ODLInvokedUrlCommand& command) {
    if (focusWindow_ != nullptr) {
      gtk_window_destroy(GTK_WINDOW(focusWindow_));
      focusWindow_ = nullptr;
    }
    if (GApplication* app = g_application_get_default();
        app != nullptr && GTK_IS_APPLICATION(app)) {
      for (GList* w = gtk_application_get_windows(GTK_APPLICATION(app)); w != nullptr;
           w = w->next) {
        gtk_window_present(GTK_WINDOW(w->data));
      }
    }
    sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
  }

  // Resizes the application window to argument 0 by argument 1 pixels.
  void resizeWindow(const ODLInvokedUrlCommand& command) {
    if (GtkWindow* window = applicationWindow()) {
      gtk_window_set_default_size(window, static_cast<int>(command.argumentAtIndex(0).asDouble()),
                                  static_cast<int>(command.argumentAtIndex(1).asDouble()));
    }
    sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
  }

  // Hides the application window and shows it again half a second later.
  void hideWindowBriefly(const ODLInvokedUrlCommand& command) {
    if (GtkWindow* window = applicationWindow()) {
      gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
      platform().runLoop().postAfter(std::chrono::milliseconds(500), [] {
        if (GtkWindow* shown = applicationWindow()) gtk_window_present(shown);
      });
    }
    sendResult(ODLPluginResult::resultWithStatus(ODLCommandStatus_OK), command.callbackId());
  }

  // Requests whose path starts with "/_probe_hold_" are taken and never answered.
  std::optional<bool> overrideSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
    if (task->request().url.find("/_probe_hold_") == std::string::npos) return false;
    held_.push_back(task);
    log("E2E-PROBE holding " + task->request().url);
    return true;
  }

  bool stopSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
    log("E2E-PROBE stopped " + task->request().url);
    std::erase(held_, task);
    return true;
  }

  // Logs "E2E finished" and ends the run shortly after (so the last answers still go out).
  void finish(const ODLInvokedUrlCommand& command) {
    (void)command;
    log("E2E finished");
    platform().runLoop().postAfter(std::chrono::milliseconds(200), [] {
      if (GApplication* app = g_application_get_default()) g_application_quit(app);
    });
  }

 private:
  static GtkWindow* applicationWindow() {
    GApplication* app = g_application_get_default();
    if (app == nullptr || !GTK_IS_APPLICATION(app)) return nullptr;
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(app));
    return windows ? GTK_WINDOW(g_list_last(windows)->data) : nullptr;
  }

  void sendTick(std::optional<std::string> callbackId, std::int64_t n, std::int64_t total) {
    if (n > total) {
      sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, "done"),
                 callbackId);
      return;
    }
    auto tick = ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK,
                                                                 "tick " + std::to_string(n));
    tick.setKeepCallbackAsBool(true);
    sendResult(tick, callbackId);
    const std::weak_ptr<ODLPlugin> weakSelf = weak_from_this();
    platform().runLoop().post([weakSelf, callbackId, n, total] {
      if (const auto self = std::static_pointer_cast<E2EProbe>(weakSelf.lock())) {
        self->sendTick(callbackId, n + 1, total);
      }
    });
  }

  std::map<std::string, std::int32_t> counters_;
  std::vector<std::shared_ptr<URLSchemeTask>> held_;
  std::vector<Subscription> viewEvents_;
  GtkWidget* focusWindow_ = nullptr;
};

ODL_REGISTER_CLASS(E2EProbe)

}  // namespace odl
