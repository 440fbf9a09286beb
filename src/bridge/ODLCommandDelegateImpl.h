#pragma once
// The command delegate every plugin talks to: builds the delivery statement for a result
// and has the engine evaluate it on the main thread, evaluates plugin scripts, runs work
// in the background, and gives access to plugins, settings and bundle resources.

#include <memory>
#include <optional>
#include <string>

#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLHost.h"

namespace odl {

class ODLCommandDelegateImpl : public ODLCommandDelegate,
                               public std::enable_shared_from_this<ODLCommandDelegateImpl> {
 public:
  ODLCommandDelegateImpl(std::weak_ptr<ODLHost> viewController,
                         std::weak_ptr<ODLCommandQueue> commandQueue);

  std::optional<std::string> pathForResource(const std::string& path) override;
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& pluginName) override;
  void sendPluginResult(const std::optional<ODLPluginResult>& result,
                        const std::optional<std::string>& callbackId) override;
  void evalJs(const std::string& js) override;
  void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
  void runInBackground(std::function<void()> block) override;
  Dictionary settings() override;
  URLTransformer urlTransformer() const override;
  void setUrlTransformer(URLTransformer transformer) override;

  bool isValidCallbackId(const std::optional<std::string>& callbackId) const;
  void flushCommandQueueWithDelayedJs();
  void evalJsHelper(const std::string& js);
  void evalJsHelper2(const std::string& js);

 private:
  std::weak_ptr<ODLHost> viewController_;
  std::weak_ptr<ODLCommandQueue> commandQueue_;
  bool delayResponses_ = false;
  URLTransformer urlTransformer_;
};

}  // namespace odl
