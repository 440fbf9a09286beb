// The bridge's half inside WebKit's web processes: a native post function in the page world
// of every frame that hands the page's messages to the frame's web view together with facts
// about the frame that the page cannot forge (see BridgeMessages.h). Calling it costs one
// message to the UI process and nothing in the page, where a hop through an isolated world
// would cost a DOM event per call.
//
// Built as a module of its own (loaded by WebKit, not linked into the host), so it uses
// WebKit's web process API and GLib only.

#include <webkit/webkit-web-process-extension.h>

#include <array>
#include <string>

#include "platform/gtk/BridgeMessages.h"
#include "platform/gtk/CallbackData.h"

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

// A frame's page world is new (a new document): give it a post function that carries the
// frame's facts, read now, before any script of the document has run.
void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  gpointer facts = odl::gtk::makeCallbackData<FrameFacts>(FrameFacts{
      webkit_web_page_get_id(page), webkit_frame_is_main_frame(frame) != FALSE, originOf(frame)});
  JSCValue* function =
      jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(&post), facts,
                                      &odl::gtk::freeCallbackData<FrameFacts>, G_TYPE_NONE);
  jsc_context_set_value(context, odl::gtk::kBridgePostFunction, function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
  gExtension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(&onWindowObjectCleared), nullptr);
}
