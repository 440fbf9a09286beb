#include "platform/gtk/GtkUserContent.h"

#include <algorithm>
#include <vector>

#include "base/Json.h"
#include "platform/gtk/BridgeMessages.h"
#include "platform/gtk/CallForm.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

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

// Page world: window.webkit.messageHandlers with one entry per registered name; each
// postMessage hands the name and the JSON text of the body to the post function the bridge's
// web process extension gave this frame (BridgeMessages.h), taken out of the page's reach
// before any page script runs. No function (no extension): no message handlers. In the main
// frame, window.webkit.takePayload takes the answers' shared payloads (BridgeMessages.h).
std::string pageWorldScript(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) {
    list += (list.empty() ? "" : ",") + javaScriptStringLiteral(name);
  }
  const std::string post = std::string("window.") + kBridgePostFunction;
  const std::string take = std::string("window.") + kTakePayloadFunction;
  return "(function(){var post=" + post + ";delete " + post + ";var take=" + take + ";delete " +
         take + ";if(typeof post!=='function')return;var names=[" + list +
         "];var stringify=JSON.stringify,handlers={};"
         "names.forEach(function(name){handlers[name]=Object.freeze({postMessage:"
         "function(body){var text=stringify(body===undefined?null:body);"
         "post(name,text===undefined?'null':text);}});});"
         "var webkit={messageHandlers:Object.freeze(handlers)};"
         "if(typeof take==='function')webkit.takePayload=function(token){return take(token);};"
         "Object.defineProperty(window,'webkit',{value:Object.freeze(webkit),"
         "configurable:false,writable:false});})();";
}

void addScript(WebKitUserContentManager* manager, const std::string& source, bool allFrames,
               bool atStart) {
  const auto frames =
      allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto time = atStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                            : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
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

void GtkUserContent::synchronize() {
  const auto controller = controller_.lock();
  if (!controller) return;
  webkit_user_content_manager_remove_all_scripts(manager_.get());
  std::vector<std::string> names;
  for (const auto& [name, handler] : controller->handlers()) names.push_back(name);
  if (!names.empty()) addScript(manager_.get(), pageWorldScript(names), true, true);
  for (const UserScript& script : controller->userScripts()) {
    addScript(manager_.get(), script.source, !script.forMainFrameOnly, script.atDocumentStart);
  }
  // Call targets are only ever added, so a document loaded earlier has the functions of
  // every target it was loaded with, under the same numbers.
  callTargets_ = controller->callTargets();
  for (std::size_t i = 0; i < callTargets_.size(); ++i) {
    addScript(manager_.get(), callFunctionsScript(i, callTargets_[i]), false, true);
  }
  if (!backendScript_.empty()) addScript(manager_.get(), backendScript_, false, true);
}

void GtkUserContent::setBackendScript(std::string source) {
  if (source == backendScript_) return;
  backendScript_ = std::move(source);
  synchronize();
}

std::string GtkUserContent::callFormScript(const std::string& callee,
                                           const std::vector<std::string>& statements) const {
  const auto it = std::find(callTargets_.begin(), callTargets_.end(), callee);
  if (it == callTargets_.end()) return {};
  return gtk::callFormScript(static_cast<std::size_t>(it - callTargets_.begin()), callee,
                             statements);
}

bool GtkUserContent::receive(WebKitUserMessage* message) const {
  if (g_strcmp0(webkit_user_message_get_name(message), kBridgeMessageName) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const auto controller = controller_.lock();
  if (!controller || !parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kBridgeMessageType))) {
    return true;
  }
  const char* name = nullptr;
  gboolean isMainFrame = FALSE;
  const char* origin = nullptr;
  const char* text = nullptr;
  g_variant_get(parameters, "(&sb&s&s)", &name, &isMainFrame, &origin, &text);
  auto body = parseJson(text);
  // A page's string with a lone surrogate: its text still reaches the bridge, which answers
  // the command with an error instead of leaving the page waiting.
  if (!body) body = parseJsonKeepingLoneSurrogates(text);
  if (!body) return true;
  ScriptMessage scriptMessage{name, std::move(*body), isMainFrame != FALSE};
  scriptMessage.frameOrigin = origin;
  controller->dispatch(scriptMessage);
  return true;
}

}  // namespace odl::gtk
