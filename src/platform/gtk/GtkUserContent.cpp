#include "platform/gtk/GtkUserContent.h"

#include <vector>

#include "base/Log.h"
#include "platform/gtk/JscValue.h"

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
                                                                  nullptr);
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
  for (const UserScript& script : controller->userScripts()) {
    WebKitUserScript* userScript =
        webkit_user_script_new(script.source.c_str(),
                               script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                       : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               script.atDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                      : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                               nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_.get(), userScript);
    webkit_user_script_unref(userScript);
  }
}

void GtkUserContent::registerHandler(const std::string& name) {
  if (!webkit_user_content_manager_register_script_message_handler(manager_.get(), name.c_str(),
                                                                   nullptr)) {
    log("script message handler \"" + name + "\" could not be registered");
    return;
  }
  auto* registration = new Registration{controller_, name};
  const std::string signal = "script-message-received::" + name;
  handlerSignals_[name] = g_signal_connect_data(
      manager_.get(), signal.c_str(), G_CALLBACK(&GtkUserContent::onScriptMessage), registration,
      [](gpointer data, GClosure*) { delete static_cast<Registration*>(data); }, G_CONNECT_DEFAULT);
}

void GtkUserContent::unregisterHandler(const std::string& name) {
  const auto it = handlerSignals_.find(name);
  if (it == handlerSignals_.end()) return;
  g_signal_handler_disconnect(manager_.get(), it->second);
  handlerSignals_.erase(it);
  webkit_user_content_manager_unregister_script_message_handler(manager_.get(), name.c_str(),
                                                                nullptr);
}

void GtkUserContent::onScriptMessage(WebKitUserContentManager*, JSCValue* body,
                                     gpointer registration) {
  const auto* r = static_cast<const Registration*>(registration);
  const auto controller = r->controller.lock();
  if (!controller) return;
  controller->dispatch(ScriptMessage{r->name, valueFromJsc(body), true});
}

}  // namespace odl::gtk
