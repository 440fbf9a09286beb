/*
 * Answers the host queries from plain members that a test can set, while commands run through the
 * real queue and delegate. A test obtains the host from create(), sets the engine, and then
 * registers plugins, which links each one back to this host and initializes it. Plugins are kept
 * under two keys: the class name for the registry and the lower-case service name for command
 * lookup.
 */
#pragma once
// A small host for the engine tests: settings, plugin registry, a real command queue and
// command delegate, and records of what the engine and plugins ask of the host.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/ODLCommandDelegateImpl.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"

namespace odl::test {

// Must be owned by a shared pointer, because registerPlugin() hands out weak pointers to it.
class FakeHost : public ODLHost, public std::enable_shared_from_this<FakeHost> {
 public:
  static std::shared_ptr<FakeHost> create() {
    auto host = std::make_shared<FakeHost>();
    // Both objects need a shared pointer to the host, which a constructor cannot supply yet, so
    // they are added here. The delegate takes the queue, so the queue comes first. A host made
    // without create() has neither.
    host->queue_ = std::make_shared<ODLCommandQueue>(host);
    host->delegate_ = std::make_shared<ODLCommandDelegateImpl>(host, host->queue_);
    return host;
  }

  Dictionary& settings() override { return settings_; }
  std::shared_ptr<ODLWebViewEngineProtocol> webViewEngine() const override { return engine_; }
  std::shared_ptr<View> webView() const override {
    // There is no view until setEngine() has been called.
    return engine_ ? engine_->engineWebView() : nullptr;
  }
  std::shared_ptr<ODLCommandDelegate> commandDelegate() const override { return delegate_; }
  std::shared_ptr<ODLCommandQueue> commandQueue() const override { return queue_; }
  const std::map<std::string, std::shared_ptr<ODLPlugin>>& pluginObjects() const override {
    return plugins_;
  }
  const std::string& wwwFolderName() const override { return wwwFolderName_; }
  const std::string& startPage() const override { return startPage_; }
  const std::optional<std::string>& appScheme() const override { return appScheme_; }
  void setAppScheme(std::optional<std::string> scheme) override { appScheme_ = std::move(scheme); }
  std::optional<std::string> errorURL() override { return errorURL_; }
  std::optional<std::string> appUrl() override { return std::nullopt; }
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& pluginName) override {
    // Lookup ignores case: "GooglePlus" and "googleplus" find the same entry. An unknown name
    // gives null, and so does a plugin registered without a service name.
    std::string lower = pluginName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto it = services_.find(lower);
    return it == services_.end() ? nullptr : it->second;
  }
  void showLaunchScreen(bool visible) override { launchScreenCalls.push_back(visible); }
  void parseSettingsWithParser(XmlParserDelegate&) override {}
  std::shared_ptr<View> view() const override { return nullptr; }
  std::shared_ptr<View> launchView() const override { return nullptr; }

  // Registers a plugin as the host does: links, registry entry, pluginInitialize.
  void registerPlugin(const std::shared_ptr<ODLPlugin>& plugin, const std::string& className,
                      const std::string& serviceName = {}) {
    plugin->setClassName(className);
    // Weak, because the host owns its plugins.
    plugin->setViewController(weak_from_this());
    plugin->setCommandDelegate(delegate_);
    plugins_[className] = plugin;
    if (!serviceName.empty()) {
      std::string lower = serviceName;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      services_[lower] = plugin;
    }
    // Comes last, so that a plugin can already use its links and be found in the registry while it
    // initializes.
    plugin->pluginInitialize();
  }
  void setEngine(std::shared_ptr<ODLWebViewEngineProtocol> engine) { engine_ = std::move(engine); }
  void setStartPage(std::string page) { startPage_ = std::move(page); }
  void setErrorURL(std::optional<std::string> url) { errorURL_ = std::move(url); }
  // Empties both maps together but leaves the engine set.
  void clearPlugins() {
    plugins_.clear();
    services_.clear();
  }

  // Holds the requested visibility of each call, in order.
  std::vector<bool> launchScreenCalls;

 private:
  Dictionary settings_;
  std::shared_ptr<ODLWebViewEngineProtocol> engine_;
  std::shared_ptr<ODLCommandQueue> queue_;
  std::shared_ptr<ODLCommandDelegateImpl> delegate_;
  std::map<std::string, std::shared_ptr<ODLPlugin>> plugins_;
  std::map<std::string, std::shared_ptr<ODLPlugin>> services_;
  std::string wwwFolderName_ = "www";
  std::string startPage_ = "index.html";
  std::optional<std::string> appScheme_;
  std::optional<std::string> errorURL_;
};

}  // namespace odl::test
