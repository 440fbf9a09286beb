// The bridge's half inside WebKit's web processes: a native post function in the page world
// of every frame that hands the page's messages to the frame's web view together with facts
// about the frame that the page cannot forge (see BridgeMessages.h). Calling it costs one
// message to the UI process and nothing in the page, where a hop through an isolated world
// would cost a DOM event per call. It also runs the script the host evaluates in a page, so
// that the script lends the page no user gesture (see BridgeMessages.h).
//
// It also carries the page's console to the UI process, where WebKitGTK offers no signal
// for it: every console message of a page (console.log and friends, uncaught exceptions,
// unhandled rejections, load errors) goes to the page's web view as a user message, and the
// latest ones are kept so that the inspector, when it is opened later, can show them too.
//
// And it keeps the shared payloads the web view sends for its page's answers, giving the main
// frame's page world a function that takes each once (BridgeMessages.h).
//
// Built as a module of its own (loaded by WebKit, not linked into the host), so it uses
// WebKit's web process API and GLib only.

#include <webkit/webkit-web-process-extension.h>

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "platform/gtk/BridgeMessages.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/webprocess/ConsoleArguments.h"
#include "platform/gtk/webprocess/SharedPayloads.h"
#include "platform/gtk/webprocess/UserGestures.h"

namespace {

WebKitWebProcessExtension* gExtension = nullptr;

// What a frame's post function knows: its page and the frame facts it sends.
struct FrameFacts {
  guint64 pageId;
  bool isMainFrame;
  std::string origin;
};

std::string stringOf(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// post(handlerName, jsonText): anything else is ignored.
void post(GPtrArray* arguments, gpointer data) {
  const auto* facts = static_cast<const FrameFacts*>(data);
  if (arguments->len != 2) return;
  auto* name = JSC_VALUE(g_ptr_array_index(arguments, 0));
  auto* text = JSC_VALUE(g_ptr_array_index(arguments, 1));
  if (!jsc_value_is_string(name) || !jsc_value_is_string(text)) return;
  WebKitWebPage* page = webkit_web_process_extension_get_page(gExtension, facts->pageId);
  if (!page) return;
  const std::string nameText = stringOf(name);
  char* json = jsc_value_to_string(text);
  if (!json || !g_utf8_validate(json, -1, nullptr) ||
      !g_utf8_validate(nameText.c_str(), -1, nullptr)) {
    g_free(json);
    return;
  }
  GVariant* parameters = g_variant_new_tuple(
      std::array<GVariant*, 4>{
          g_variant_new_string(nameText.c_str()), g_variant_new_boolean(facts->isMainFrame),
          g_variant_new_string(facts->origin.c_str()), g_variant_new_take_string(json)}
          .data(),
      4);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(odl::gtk::kBridgeMessageName, parameters), nullptr, nullptr,
      nullptr);
}

// The world in which the extension reads a frame's origin: page scripts cannot reach its
// globals, so nothing they did to their own window can change what it reads.
WebKitScriptWorld* factsWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("odl-bridge-facts");
  return world;
}

std::string originOf(WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, factsWorld());
  if (!context) return "null";
  JSCValue* origin = jsc_context_evaluate(context, "location.origin", -1);
  std::string result = origin && jsc_value_is_string(origin) ? stringOf(origin) : "null";
  if (!g_utf8_validate(result.c_str(), -1, nullptr)) result = "null";
  if (origin) g_object_unref(origin);
  g_object_unref(context);
  return result;
}

// ---- Frames ----

// A frame's page world is new (a new document): give it a post function that carries the
// frame's facts, read now, before any script of the document has run; the main frame's
// gets the take function too. Its console methods are wrapped so that their messages carry
// every argument (ConsoleArguments.h).
void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  if (webkit_frame_is_main_frame(frame)) odl::gtk::installTakeFunction(context, page);
  gpointer facts = odl::gtk::makeCallbackData<FrameFacts>(FrameFacts{
      webkit_web_page_get_id(page), webkit_frame_is_main_frame(frame) != FALSE, originOf(frame)});
  JSCValue* function =
      jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(&post), facts,
                                      &odl::gtk::freeCallbackData<FrameFacts>, G_TYPE_NONE);
  jsc_context_set_value(context, odl::gtk::kBridgePostFunction, function);
  g_object_unref(function);
  odl::gtk::wrapConsoleMethods(context);
  g_object_unref(context);
  odl::gtk::watchUserGestures(gExtension, page, frame);
}

// ---- The page's console ----

struct ConsoleLine {
  const char* method;  // the console method of the level: "log", "warn", ...
  std::string text;
  std::string source;
  guint line;
};

// One page's latest console lines, and whether they are being shown again in the
// inspector (those are not sent a second time).
struct PageConsole {
  std::deque<ConsoleLine> recent;
  bool replaying = false;
};

// Enough for the start of a session; older lines are dropped first.
constexpr std::size_t kKeptConsoleLines = 500;
// A message longer than this is cut before it crosses to the UI process (the host's log
// cuts its lines much shorter anyway).
constexpr gssize kMaxConsoleTextBytes = 64 * 1024;

std::string validText(const char* text) {
  if (!text) return {};
  const gssize length = static_cast<gssize>(std::strlen(text));
  char* valid =
      g_utf8_make_valid(text, length < kMaxConsoleTextBytes ? length : kMaxConsoleTextBytes);
  std::string result = valid;
  g_free(valid);
  return result;
}

const char* consoleMethod(WebKitConsoleMessageLevel level) {
  switch (level) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO:
      return "info";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
      return "warn";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
      return "error";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG:
      return "debug";
    default:
      return "log";
  }
}

void onConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer data) {
  auto* console = static_cast<PageConsole*>(data);
  if (console->replaying) return;
  const auto callText = odl::gtk::consoleCallText();
  ConsoleLine line{
      consoleMethod(webkit_console_message_get_level(message)),
      callText ? validText(callText->c_str()) : validText(webkit_console_message_get_text(message)),
      validText(webkit_console_message_get_source_id(message)),
      webkit_console_message_get_line(message)};
  GVariant* parameters = g_variant_new(odl::gtk::kConsoleMessageType, line.method,
                                       line.text.c_str(), line.source.c_str(), line.line);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(odl::gtk::kConsoleMessageName, parameters), nullptr, nullptr,
      nullptr);
  console->recent.push_back(std::move(line));
  if (console->recent.size() > kKeptConsoleLines) console->recent.pop_front();
}

// The world the kept lines are shown again from: the page's scripts cannot see it.
WebKitScriptWorld* consoleWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("odl-console");
  return world;
}

// The inspector was opened: WebKit keeps console messages for it only from then on, so the
// lines logged before are written to the console again, marked as such.
void replayConsole(WebKitWebPage* page, PageConsole& console) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The page's main frame; WebKit's replacement for this call is not in this API version.
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  if (!frame || console.recent.empty()) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, consoleWorld());
  if (!context) return;
  JSCValue* consoleObject = jsc_context_get_value(context, "console");
  console.replaying = true;
  for (const auto& line : console.recent) {
    std::string text = "[before the inspector opened] " + line.text;
    if (!line.source.empty()) text += " (" + line.source + ":" + std::to_string(line.line) + ")";
    JSCValue* result = jsc_value_object_invoke_method(consoleObject, line.method, G_TYPE_STRING,
                                                      text.c_str(), G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  console.replaying = false;
  console.recent.clear();
  g_object_unref(consoleObject);
  g_object_unref(context);
}

gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
  if (std::strcmp(webkit_user_message_get_name(message), odl::gtk::kConsoleReplayMessageName) !=
      0) {
    return FALSE;
  }
  replayConsole(page, *static_cast<PageConsole*>(data));
  return TRUE;
}

GVariant* resultOf(unsigned char kind, const char* text) {
  return g_variant_new("(ys)", kind, text);
}

// Evaluates the host's script in the main frame's page world and describes the result.
GVariant* evaluate(WebKitWebPage* page, const char* script) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSCContext* context = frame ? webkit_frame_get_js_context(frame) : nullptr;
  if (!context) return resultOf(odl::gtk::kResultException, "no document to evaluate in");
  JSCValue* value = jsc_context_evaluate(context, script, -1);
  GVariant* result = nullptr;
  if (JSCException* exception = jsc_context_get_exception(context)) {
    const char* message = jsc_exception_get_message(exception);
    result = resultOf(odl::gtk::kResultException,
                      message && g_utf8_validate(message, -1, nullptr) ? message : "exception");
    jsc_context_clear_exception(context);
  } else if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value) ||
             jsc_value_is_function(value)) {
    result = resultOf(odl::gtk::kResultNone, "");
  } else {
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    if (text && g_utf8_validate(text, -1, nullptr)) {
      result = resultOf(odl::gtk::kResultString, text);
    } else {
      // Not a string, or a string with a lone surrogate: its JSON text escapes it.
      char* json = jsc_value_to_json(value, 0);
      // A value JSON cannot write (a cycle) leaves an exception that is not the script's.
      jsc_context_clear_exception(context);
      result = json && g_utf8_validate(json, -1, nullptr) ? resultOf(odl::gtk::kResultJson, json)
                                                          : resultOf(odl::gtk::kResultNone, "");
      g_free(json);
    }
    g_free(text);
  }
  if (value) g_object_unref(value);
  g_object_unref(context);
  return result;
}

gboolean onEvaluateMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), odl::gtk::kEvaluateMessageName) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(odl::gtk::kEvaluateMessageType))) {
    return FALSE;
  }
  const char* script = nullptr;
  g_variant_get(parameters, "(&s)", &script);
  GVariant* result = evaluate(page, script);
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(odl::gtk::kEvaluateMessageName, result));
  return TRUE;
}

void onPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  gpointer console = odl::gtk::makeCallbackData<PageConsole>();
  // Freed with the page, after its signal handlers are gone.
  g_object_set_data_full(G_OBJECT(page), "odl-console", console,
                         &odl::gtk::freeCallbackData<PageConsole>);
  g_signal_connect(page, "console-message-sent", G_CALLBACK(&onConsoleMessage), console);
  g_signal_connect(page, "user-message-received", G_CALLBACK(&onPageMessage), console);
  g_signal_connect(page, "user-message-received", G_CALLBACK(&onEvaluateMessage), nullptr);
  odl::gtk::keepSharedPayloads(page);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
  gExtension = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(&onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(&onWindowObjectCleared), nullptr);
}
