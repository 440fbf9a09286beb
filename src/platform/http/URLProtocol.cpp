/*
 * Keeps one process-wide table from URL scheme to handler, guarded by a mutex. Schemes are
 * lowercased both when stored and when looked up, and registering one again replaces its handler.
 */
#include "platform/http/URLProtocol.h"

#include <algorithm>
#include <cctype>

#include "base/AsciiCase.h"

namespace odl {
namespace {}  // namespace

URLProtocolRegistry& URLProtocolRegistry::shared() {
  static URLProtocolRegistry registry;
  return registry;
}

void URLProtocolRegistry::registerScheme(const std::string& scheme, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[asciiLowercase(scheme)] = std::move(handler);
}

void URLProtocolRegistry::unregisterScheme(const std::string& scheme) {
  std::lock_guard lock(mutex_);
  handlers_.erase(asciiLowercase(scheme));
}

std::optional<URLProtocolRegistry::Handler> URLProtocolRegistry::handlerFor(
    const std::string& url) const {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = handlers_.find(asciiLowercase(url.substr(0, colon)));
  if (it == handlers_.end()) return std::nullopt;
  // Returns a copy, so the caller runs the handler without the lock and it may itself change the
  // registry.
  return it->second;
}

}  // namespace odl
