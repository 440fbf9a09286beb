// The raw WebKitGTK program the host's start-up and page loads are compared with: a window
// with a web view that serves a folder under its own URL scheme ("raw://app/") and loads
// its index.html. The page posts the time (milliseconds since the epoch) at which it has
// loaded to the "raw" script message handler; the program prints "loaded at=T" and ends.
// Usage: webkit_pageload FOLDER

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

namespace {

struct State {
  GMainLoop* loop = nullptr;
  std::string folder;
  double loadedAt = -1;
};

const char* mimeTypeOf(const std::string& path) {
  const auto ends = [&](const char* suffix) {
    const std::string s(suffix);
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  return "application/octet-stream";
}

// Serves raw://app/PATH from the folder, as a plain file read.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const State*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) path = "/missing";
  const std::string file = state->folder + path;
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, length, g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length),
                                   mimeTypeOf(file));
  g_object_unref(stream);
}

void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->loadedAt = jsc_value_to_double(value);
  g_main_loop_quit(state->loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: webkit_pageload FOLDER\n");
    return 2;
  }
  gtk_init();
  State state;
  state.folder = argv[1];
  state.loop = g_main_loop_new(nullptr, FALSE);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "raw", serve, &state, nullptr);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(manager, "raw", nullptr);
  g_signal_connect(manager, "script-message-received::raw", G_CALLBACK(onMessage), &state);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager,
                                            "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 800);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(view, "raw://app/index.html");
  g_main_loop_run(state.loop);

  std::printf("loaded at=%.0f\n", state.loadedAt);
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(manager);
  g_main_loop_unref(state.loop);
  return state.loadedAt >= 0 ? 0 : 1;
}
