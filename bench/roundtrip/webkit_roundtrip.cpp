// The raw WebKitGTK round trip that the bridge is compared with: the page posts a small
// array to a script message handler, the C handler answers with evaluate_javascript, and
// the page posts the next one on the answer. After a warm-up the page times COUNT round
// trips, then a burst of BURST messages posted at once until every answer has arrived (one
// evaluation per answer); the program prints "roundtrips=COUNT ms=T" and
// "burst=BURST ms=T" and ends.
// Usage: webkit_roundtrip [COUNT [BURST]]

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kPage = R"(<!DOCTYPE html><html><body><script>
const total = __COUNT__, burst = __BURST__, warmup = 200;
const channel = window.webkit.messageHandlers.raw;
let n = 0, start = 0, answered = -1;
window.answer = function (value) {
  if (answered >= 0) {
    if (++answered === burst) channel.postMessage({burst: performance.now() - start});
    return;
  }
  n++;
  if (n === warmup) start = performance.now();
  if (n === warmup + total) {
    channel.postMessage({done: performance.now() - start});
    answered = 0;
    start = performance.now();
    for (let i = 0; i < burst; i++) channel.postMessage([i, 'echo', [i]]);
    return;
  }
  channel.postMessage([n, 'echo', [value]]);
};
channel.postMessage([0, 'echo', [0]]);
</script></body></html>)";

struct State {
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  double milliseconds = -1;
  double burstMilliseconds = -1;
};

// The number held by `name` of a message object, or nothing.
bool readNumber(JSCValue* value, const char* name, double* number) {
  if (!jsc_value_is_object(value) || !jsc_value_object_has_property(value, name)) return false;
  JSCValue* member = jsc_value_object_get_property(value, name);
  *number = jsc_value_to_double(member);
  g_object_unref(member);
  return true;
}

void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (readNumber(value, "done", &state->milliseconds)) return;
  if (readNumber(value, "burst", &state->burstMilliseconds)) {
    g_main_loop_quit(state->loop);
    return;
  }
  // Answer with the message's first element, as an echo plugin answers its argument.
  JSCValue* first = jsc_value_object_get_property_at_index(value, 0);
  char* json = jsc_value_to_json(first, 0);
  const std::string script = std::string("window.answer(") + (json ? json : "null") + ")";
  g_free(json);
  g_object_unref(first);
  webkit_web_view_evaluate_javascript(state->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int burst = argc > 2 ? std::atoi(argv[2]) : 5000;
  gtk_init();
  State state;
  state.loop = g_main_loop_new(nullptr, FALSE);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(manager, "raw", nullptr);
  g_signal_connect(manager, "script-message-received::raw", G_CALLBACK(onMessage), &state);
  state.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 800);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(state.view));
  gtk_window_present(GTK_WINDOW(window));

  std::string page = kPage;
  page.replace(page.find("__COUNT__"), 9, std::to_string(count));
  page.replace(page.find("__BURST__"), 9, std::to_string(burst));
  webkit_web_view_load_html(state.view, page.c_str(), "http://localhost/");
  g_main_loop_run(state.loop);

  std::printf("roundtrips=%d ms=%.1f\n", count, state.milliseconds);
  std::printf("burst=%d ms=%.1f\n", burst, state.burstMilliseconds);
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(manager);
  g_main_loop_unref(state.loop);
  return state.milliseconds >= 0 && state.burstMilliseconds >= 0 ? 0 : 1;
}
