#include "platform/gtk/GtkUserContent.h"

#include <algorithm>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/gtk/CallForm.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

struct GtkUserContent::Registration {
  std::weak_ptr<UserContentController> controller;
  std::string name;
};

namespace {

struct SharedEntry {
  std::weak_ptr<UserContentController> controller;
  std::weak_ptr<GtkUserContent> content;
};

// Managers by controller (main thread only).
std::vector<SharedEntry>& sharedContents() {
  static std::vector<SharedEntry> entries;
  return entries;
}

// The isolated world that holds the script message handlers.
constexpr const char* kBridgeWorld = "odl-bridge";

// Page world: window.webkit.messageHandlers with one entry per registered name; each
// postMessage hands the name and the JSON text of the body to the frame's isolated world,
// as an event on the frame's own window (built-ins taken before any page script runs).
std::string pageWorldScript(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) {
    list += (list.empty() ? "" : ",") + javaScriptStringLiteral(name);
  }
  return "(function(){var names=[" + list +
         "];var stringify=JSON.stringify,dispatch=EventTarget.prototype.dispatchEvent,"
         "Custom=CustomEvent,target=window,handlers={};"
         "names.forEach(function(name){handlers[name]=Object.freeze({postMessage:"
         "function(body){var text=stringify(body===undefined?null:body);"
         "dispatch.call(target,new Custom('odl-script-message',{detail:"
         "[name,text===undefined?'null':text]}));}});});"
         "Object.defineProperty(window,'webkit',{value:Object.freeze({messageHandlers:"
         "Object.freeze(handlers)}),configurable:false,writable:false});})();";
}

// Isolated world: passes each message on with what the page cannot forge, whether its
// frame is the main frame and the frame's origin, as one string: "1" (main frame) or "0",
// the origin, a line feed, then the JSON text. A serialized origin never holds a line feed,
// so everything the page wrote comes after the first one. (One string crosses to the UI
// process cheaper than an array of three values.)
constexpr const char* kIsolatedWorldScript =
    "(function(){var top=window===window.top;"
    "window.addEventListener('odl-script-message',function(event){"
    "var m=event.detail;if(!Array.isArray(m)||m.length!==2||typeof m[0]!=='string'||"
    "typeof m[1]!=='string')return;"
    "var handler=window.webkit&&window.webkit.messageHandlers[m[0]];if(!handler)return;"
    "handler.postMessage((top?'1':'0')+String(location.origin)+'\\n'+m[1]);},true);})();";

void addScript(WebKitUserContentManager* manager, const std::string& source, bool allFrames,
               bool atStart, const char* world) {
  const auto frames =
      allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto time = atStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                            : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
  // No world: the page's own.
  WebKitUserScript* script =
      world
          ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::shared_ptr<GtkUserContent> GtkUserContent::forController(
    const std::shared_ptr<UserContentController>& controller) {
  auto& entries = sharedContents();
  std::erase_if(entries,
                [](const SharedEntry& e) { return e.controller.expired() || e.content.expired(); });
  for (const auto& entry : entries) {
    if (entry.controller.lock() == controller) return entry.content.lock();
  }
  auto content = std::make_shared<GtkUserContent>(controller);
  std::weak_ptr<GtkUserContent> weak = content;
  controller->setChangeListener([weak] {
    if (const auto content = weak.lock()) content->synchronize();
  });
  content->synchronize();
  entries.push_back({controller, content});
  return content;
}

GtkUserContent::GtkUserContent(std::weak_ptr<UserContentController> controller)
    : controller_(std::move(controller)),
      manager_(GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {}

GtkUserContent::~GtkUserContent() {
  for (const auto& [name, signal] : handlerSignals_) {
    g_signal_handler_disconnect(manager_.get(), signal);
    webkit_user_content_manager_unregister_script_message_handler(manager_.get(), name.c_str(),
                                                                  kBridgeWorld);
  }
}

void GtkUserContent::synchronize() {
  const auto controller = controller_.lock();
  if (!controller) return;
  const auto& handlers = controller->handlers();
  std::vector<std::string> removed;
  for (const auto& [name, signal] : handlerSignals_) {
    if (!handlers.count(name)) removed.push_back(name);
  }
  for (const auto& name : removed) unregisterHandler(name);
  for (const auto& [name, handler] : handlers) {
    if (!handlerSignals_.count(name)) registerHandler(name);
  }

  webkit_user_content_manager_remove_all_scripts(manager_.get());
  std::vector<std::string> names;
  for (const auto& [name, handler] : handlers) names.push_back(name);
  addBridgeScripts(names);
  for (const UserScript& script : controller->userScripts()) {
    addScript(manager_.get(), script.source, !script.forMainFrameOnly, script.atDocumentStart,
              nullptr);
  }
  // Call targets are only ever added, so a document loaded earlier has the functions of
  // every target it was loaded with, under the same numbers.
  callTargets_ = controller->callTargets();
  for (std::size_t i = 0; i < callTargets_.size(); ++i) {
    addScript(manager_.get(), callFunctionsScript(i, callTargets_[i]), false, true, nullptr);
  }
}

std::string GtkUserContent::callFormScript(const std::string& callee,
                                           const std::vector<std::string>& statements) const {
  const auto it = std::find(callTargets_.begin(), callTargets_.end(), callee);
  if (it == callTargets_.end()) return {};
  return gtk::callFormScript(static_cast<std::size_t>(it - callTargets_.begin()), callee,
                             statements);
}

void GtkUserContent::addBridgeScripts(const std::vector<std::string>& names) {
  if (names.empty()) return;
  addScript(manager_.get(), kIsolatedWorldScript, true, true, kBridgeWorld);
  addScript(manager_.get(), pageWorldScript(names), true, true, nullptr);
}

void GtkUserContent::registerHandler(const std::string& name) {
  if (!webkit_user_content_manager_register_script_message_handler(manager_.get(), name.c_str(),
                                                                   kBridgeWorld)) {
    log("script message handler \"" + name + "\" could not be registered");
    return;
  }
  const std::string signal = "script-message-received::" + name;
  handlerSignals_[name] = g_signal_connect_data(manager_.get(), signal.c_str(),
                                                G_CALLBACK(&GtkUserContent::onScriptMessage),
                                                makeCallbackData<Registration>(controller_, name),
                                                &freeClosureData<Registration>, G_CONNECT_DEFAULT);
}

void GtkUserContent::unregisterHandler(const std::string& name) {
  const auto it = handlerSignals_.find(name);
  if (it == handlerSignals_.end()) return;
  g_signal_handler_disconnect(manager_.get(), it->second);
  handlerSignals_.erase(it);
  webkit_user_content_manager_unregister_script_message_handler(manager_.get(), name.c_str(),
                                                                kBridgeWorld);
}

void GtkUserContent::onScriptMessage(WebKitUserContentManager*, JSCValue* body,
                                     gpointer registration) {
  const auto* r = static_cast<const Registration*>(registration);
  const auto controller = r->controller.lock();
  if (!controller) return;
  // The isolated world's listener sends "1" or "0" (main frame or not), the frame's origin,
  // a line feed and the JSON text of the body, which is parsed once.
  if (!body || !jsc_value_is_string(body)) return;
  const GCharPtr envelopeText(jsc_value_to_string(body));
  const std::string_view envelope = envelopeText.get() ? envelopeText.get() : "";
  const auto lineFeed = envelope.find('\n');
  if (envelope.empty() || (envelope[0] != '0' && envelope[0] != '1') ||
      lineFeed == std::string_view::npos) {
    return;
  }
  auto parsed = parseJson(envelope.substr(lineFeed + 1));
  if (!parsed) return;
  ScriptMessage message{r->name, std::move(*parsed), envelope[0] == '1'};
  message.frameOrigin = std::string(envelope.substr(1, lineFeed - 1));
  controller->dispatch(message);
}

}  // namespace odl::gtk
