#pragma once
// A WebKit user content manager that mirrors one UserContentController: its script
// message handlers (each name offered to the page, and its messages dispatched to the
// controller's handler with the body converted to a bridge value) and its user scripts.
// Changes made to the controller after web views were created are applied at once. Web
// views created with the same controller share one manager.
//
// The page world gets window.webkit.messageHandlers.NAME.postMessage(body) as a small
// script that hands the body (as JSON) to the frame's post function from the bridge's web
// process extension, which adds what the page cannot forge, whether its frame is the main
// frame and the frame's origin, and sends it to the frame's web view (BridgeMessages.h). The
// web view hands those messages to receive(). So every message tells its frame.

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/WebView.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class GtkUserContent : public std::enable_shared_from_this<GtkUserContent> {
 public:
  // The manager for `controller`, shared with the other web views that use it.
  static std::shared_ptr<GtkUserContent> forController(
      const std::shared_ptr<UserContentController>& controller);

  explicit GtkUserContent(std::weak_ptr<UserContentController> controller);
  GtkUserContent(const GtkUserContent&) = delete;
  GtkUserContent& operator=(const GtkUserContent&) = delete;

  WebKitUserContentManager* manager() const { return manager_.get(); }
  // A user message from a web view of this manager: when it is the bridge's, dispatches it
  // to the controller's handler of its name and answers true.
  bool receive(WebKitUserMessage* message) const;
  // Re-reads the controller's handlers, scripts and call targets.
  void synchronize();
  // A script of the desktop backend's own for the top frame of documents loaded from now
  // on, at document start, after the controller's (one: a new one replaces it; "" removes
  // it).
  void setBackendScript(std::string source);
  // The call form of `statements` (see CallForm.h) when `callee` is a declared call target,
  // else "".
  std::string callFormScript(const std::string& callee,
                             const std::vector<std::string>& statements) const;

 private:
  std::weak_ptr<UserContentController> controller_;
  GObjectRef<WebKitUserContentManager> manager_;
  std::vector<std::string> callTargets_;  // as installed in documents loaded from now on
  std::string backendScript_;
};

}  // namespace odl::gtk
