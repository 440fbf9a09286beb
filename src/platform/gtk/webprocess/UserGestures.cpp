// Reports each trusted input event of a frame to its web view: see GestureMessages.h.

#include "platform/gtk/webprocess/UserGestures.h"

#include "platform/gtk/CallbackData.h"
#include "platform/gtk/GestureMessages.h"

namespace odl::gtk {
namespace {

struct GestureSource {
  WebKitWebProcessExtension* extension;
  guint64 pageId;  // looked up at each report: the document's world may outlive its page
  bool isMainFrame;
};

// The world the watcher lives in: the page's scripts cannot reach its listeners or its
// report function.
WebKitScriptWorld* gestureWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("odl-user-gestures");
  return world;
}

void report(gpointer data) {
  const auto* source = static_cast<const GestureSource*>(data);
  WebKitWebPage* page = webkit_web_process_extension_get_page(source->extension, source->pageId);
  if (!page) return;
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(kUserGestureMessageName,
                              g_variant_new(kUserGestureMessageType, source->isMainFrame)),
      nullptr, nullptr, nullptr);
}

// Capturing listeners on the window, added before any page script: they run first for every
// event of the document, and only the user's own input is trusted.
constexpr const char* kWatcher = R"((report) => {
  for (const type of ['pointerdown', 'mousedown', 'mouseup', 'click', 'auxclick', 'keydown',
                      'keyup', 'touchstart', 'touchend']) {
    addEventListener(type, (event) => { if (event.isTrusted) report(); }, true);
  }
})";

}  // namespace

void watchUserGestures(WebKitWebProcessExtension* extension, WebKitWebPage* page,
                       WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, gestureWorld());
  if (!context) return;
  gpointer source = makeCallbackData<GestureSource>(GestureSource{
      extension, webkit_web_page_get_id(page), webkit_frame_is_main_frame(frame) != FALSE});
  JSCValue* reportFunction =
      jsc_value_new_function(context, nullptr, G_CALLBACK(&report), source,
                             &freeCallbackData<GestureSource>, G_TYPE_NONE, 0);
  JSCValue* watcher = jsc_context_evaluate(context, kWatcher, -1);
  if (watcher && jsc_value_is_function(watcher)) {
    JSCValue* result =
        jsc_value_function_call(watcher, JSC_TYPE_VALUE, reportFunction, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  jsc_context_clear_exception(context);
  if (watcher) g_object_unref(watcher);
  g_object_unref(reportFunction);
  g_object_unref(context);
}

}  // namespace odl::gtk
