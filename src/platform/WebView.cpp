/*
 * Holds the web view logic that does not depend on a backend: recognising built-in schemes,
 * turning a batch of calls into one script, and keeping the registry of handlers, user scripts and
 * call targets. Batches end in evaluateJavaScript, which the concrete view supplies. Registry
 * changes are made first and then announced to the listener, if one is set, so it can read the new
 * state.
 */
#include "platform/WebView.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/AsciiCase.h"

namespace odl {

// Expects the bare scheme in any letter case: "HTTPS" matches, "https:" does not.
bool WebView::handlesURLScheme(const std::string& scheme) {
  static const std::array<const char*, 9> builtIn = {"http", "https", "file", "about", "data",
                                                     "blob", "ftp",   "ws",   "wss"};
  std::string lower = scheme;
  lower = asciiLowercase(lower);
  return std::any_of(builtIn.begin(), builtIn.end(), [&](const char* s) { return lower == s; });
}

void WebView::evaluateCalls(const std::string& callee, const std::vector<std::string>& statements,
                            EvaluationCompletion completion) {
  (void)callee;
  if (statements.size() == 1) {
    evaluateJavaScript(statements.front(), std::move(completion));
    return;
  }
  // An empty list also comes here and evaluates "[]".
  evaluateJavaScript(callsScript(statements), std::move(completion));
}

std::string WebView::callsScript(const std::vector<std::string>& statements) {
  if (statements.size() == 1) return statements.front();
  // Two brackets plus one comma per statement, one more than needed: "f(1)" and "f(2)" reserve 12
  // characters for the 11 of "[f(1),f(2)]".
  std::size_t length = 2;
  for (const auto& statement : statements) length += statement.size() + 1;
  std::string joined;
  joined.reserve(length);
  joined += '[';
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i != 0) joined += ',';
    joined += statements[i];
  }
  joined += ']';
  return joined;
}

ScrollView* scrollView(View* view) {
  // The cast yields null for a null view too, so callers may pass one.
  auto* webView = dynamic_cast<WebView*>(view);
  return webView ? &webView->scrollView() : nullptr;
}

void UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name) {
  // A second handler under the same name replaces the first.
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

void UserContentController::addCallTarget(const std::string& callee) {
  // A repeated callee returns before the listener is called, so declaring it again causes no
  // notification.
  if (std::find(callTargets_.begin(), callTargets_.end(), callee) != callTargets_.end()) return;
  callTargets_.push_back(callee);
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
