#include "platform/WebView.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/AsciiCase.h"

namespace odl {

bool WebView::handlesURLScheme(const std::string& scheme) {
  static const std::array<const char*, 9> builtIn = {"http", "https", "file", "about", "data",
                                                     "blob", "ftp",   "ws",   "wss"};
  std::string lower = scheme;
  lower = asciiLowercase(lower);
  return std::any_of(builtIn.begin(), builtIn.end(), [&](const char* s) { return lower == s; });
}

ScrollView* scrollView(View* view) {
  auto* webView = dynamic_cast<WebView*>(view);
  return webView ? &webView->scrollView() : nullptr;
}

void UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name) {
  handlers_[name] = std::move(handler);
  if (listener_) listener_();
}

void UserContentController::removeScriptMessageHandler(const std::string& name) {
  handlers_.erase(name);
  if (listener_) listener_();
}

void UserContentController::addUserScript(UserScript script) {
  userScripts_.push_back(std::move(script));
  if (listener_) listener_();
}

void UserContentController::removeAllUserScripts() {
  userScripts_.clear();
  if (listener_) listener_();
}

bool UserContentController::dispatch(const ScriptMessage& message) const {
  const auto it = handlers_.find(message.name);
  if (it == handlers_.end() || !it->second) return false;
  // Keep the handler alive while it runs: it may remove itself.
  const auto handler = it->second;
  handler->didReceiveScriptMessage(message);
  return true;
}

}  // namespace odl
