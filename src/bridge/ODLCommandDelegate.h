#pragma once
// What every plugin talks to: answers, script evaluation, background work, other plugins,
// settings and bundle resources.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Value.h"
#include "bridge/ODLPluginResult.h"

namespace odl {

class ODLPlugin;

class ODLCommandDelegate {
 public:
  using URLTransformer = std::function<std::string(const std::string& url)>;

  virtual ~ODLCommandDelegate() = default;

  // Full path of a file relative to the web content folder, or nothing.
  virtual std::optional<std::string> pathForResource(const std::string& path) = 0;
  virtual std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& pluginName) = 0;
  // Callable from any thread. `result` absent stands for "no result object at all".
  virtual void sendPluginResult(const std::optional<ODLPluginResult>& result,
                                const std::optional<std::string>& callbackId) = 0;
  virtual void evalJs(const std::string& js) = 0;
  virtual void evalJs(const std::string& js, bool scheduledOnRunLoop) = 0;
  virtual void runInBackground(std::function<void()> block) = 0;
  // The host's preferences (lower-cased keys) themselves: writes through the reference
  // reach the host. Main thread only; background work reads what it needs before it starts.
  virtual Dictionary& settings() = 0;
  virtual URLTransformer urlTransformer() const = 0;
  virtual void setUrlTransformer(URLTransformer transformer) = 0;
};

}  // namespace odl
