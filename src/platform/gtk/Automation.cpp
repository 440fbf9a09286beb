#include "platform/gtk/Automation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/Log.h"
#include "platform/gtk/AutomationReport.h"

namespace odl::gtk {
namespace {

struct AutomationState {
  bool enabled = false;
  bool sessionStarted = false;
  std::string browserName;
  std::string sessionId;
  std::string reportPath;  // where refusals are noted; empty: nowhere
  GWeakRef context;        // the one context that allows automation
  GWeakRef webView;        // the application's web view
};

AutomationState& state() {
  static AutomationState instance;
  return instance;
}

// The driver closes the browsing context when its session ends: the application's window
// closes, as a browser's last window would, and the run ends through its usual path.
void onViewClosedByAutomation(WebKitWebView* view, gpointer) {
  log("automation: the session closed the application's window");
  if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view)); root && GTK_IS_WINDOW(root))
    gtk_window_close(GTK_WINDOW(root));
}

// A session asks for a browsing context: the application's web view.
WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&state().webView));
  if (!view) {
    log("automation: the session asked for a web view before the application had one");
    return nullptr;
  }
  g_object_unref(view);  // the signal returns a view it does not own
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&onViewClosedByAutomation),
                                       nullptr);
  g_signal_connect(view, "close", G_CALLBACK(&onViewClosedByAutomation), nullptr);
  return view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state().browserName.c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&onCreateWebView), nullptr);
  state().sessionStarted = true;
  state().sessionId = webkit_automation_session_get_id(session);
  log("automation: session " + std::string(webkit_automation_session_get_id(session)) + " started");
}

}  // namespace

void enableAutomation(std::string browserName) {
  state().enabled = true;
  state().browserName = std::move(browserName);
  // The report is for this host only: programs it starts later do not inherit it.
  if (const char* path = std::getenv(kAutomationReportVariable)) {
    state().reportPath = path;
    g_unsetenv(kAutomationReportVariable);
  }
}

bool automationEnabled() {
  return state().enabled;
}

void prepareContextForAutomation(WebKitWebContext* context) {
  // Until a session starts, the newest context is the one that allows automation: the
  // engine builds its final web view in a context of its own after a provisional one.
  if (!state().enabled || state().sessionStarted) return;
  if (auto* previous = static_cast<WebKitWebContext*>(g_weak_ref_get(&state().context))) {
    g_signal_handlers_disconnect_by_func(previous, reinterpret_cast<gpointer>(&onAutomationStarted),
                                         nullptr);
    webkit_web_context_set_automation_allowed(previous, FALSE);
    g_object_unref(previous);
  }
  g_weak_ref_set(&state().context, context);
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(&onAutomationStarted), nullptr);
}

bool isRefusedNavigationLoad(WebKitWebView* webView) {
  const char* uri = webkit_web_view_get_uri(webView);
  return uri && std::string_view(uri) == kRefusedNavigationURI;
}

void noteRefusedNavigation(std::string_view url) {
  if (state().reportPath.empty()) return;
  const std::string line = automationRefusalLine(state().sessionId, url);
  // One append of one short line: lines of several hosts never interleave.
  const int fd = ::open(state().reportPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) log("automation: the refusal report is short");
  ::close(fd);
}

void noteAutomationWebView(WebKitWebView* webView) {
  // The newest view before the session starts is the application's; views created later
  // (an in-app browser's) are not.
  if (!state().enabled || state().sessionStarted) return;
  g_weak_ref_set(&state().webView, webView);
}

}  // namespace odl::gtk
