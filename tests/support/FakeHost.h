#pragma once
// The one stand-in for the host view controller in tests and benchmarks: settings, a plugin
// registry with service names matched regardless of letter case (as the real host does),
// optional real command queue and delegate, a configuration text for the separate passes
// over config.xml, and a record of the launch-screen calls. Header-only, so the benchmarks
// use it without the test framework.

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AsciiCase.h"
#include "bridge/ODLCommandDelegateImpl.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/XmlParser.h"

namespace odl::test {

class FakeHost : public ODLHost, public std::enable_shared_from_this<FakeHost> {
 public:
  // A host with a real command queue and command delegate wired to it.
  static std::shared_ptr<FakeHost> create() {
    auto host = std::make_shared<FakeHost>();
    host->queue = std::make_shared<ODLCommandQueue>(host);
    host->delegate = std::make_shared<ODLCommandDelegateImpl>(host, host->queue);
    return host;
  }

  Dictionary& settings() override { return settings_; }
  std::shared_ptr<ODLWebViewEngineProtocol> webViewEngine() const override { return engine; }
  std::shared_ptr<View> webView() const override {
    return engine ? engine->engineWebView() : nullptr;
  }
  std::shared_ptr<ODLCommandDelegate> commandDelegate() const override { return delegate; }
  std::shared_ptr<ODLCommandQueue> commandQueue() const override { return queue; }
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
    const auto it = services_.find(asciiLowercase(pluginName));
    return it == services_.end() ? nullptr : it->second;
  }
  void showLaunchScreen(bool visible) override { launchScreenCalls.push_back(visible); }
  // Parses the text given to setConfigXml (nothing by default).
  void parseSettingsWithParser(XmlParserDelegate& parserDelegate) override {
    if (configXml_) XmlParser::parse(*configXml_, parserDelegate);
  }
  std::shared_ptr<View> view() const override { return nullptr; }
  std::shared_ptr<View> launchView() const override { return nullptr; }

  // Makes `plugin` reachable as `serviceName` and lists it under its class name.
  void addService(const std::string& serviceName, std::shared_ptr<ODLPlugin> plugin) {
    plugins_[plugin->className()] = plugin;
    services_[asciiLowercase(serviceName)] = std::move(plugin);
  }
  // Registers a plugin as the host does: class name, links, registry entry (and service
  // name when given), then pluginInitialize.
  void registerPlugin(const std::shared_ptr<ODLPlugin>& plugin, const std::string& className,
                      const std::string& serviceName = {}) {
    plugin->setClassName(className);
    plugin->setViewController(weak_from_this());
    plugin->setCommandDelegate(delegate);
    plugins_[className] = plugin;
    if (!serviceName.empty()) services_[asciiLowercase(serviceName)] = plugin;
    plugin->pluginInitialize();
  }
  void clearPlugins() {
    plugins_.clear();
    services_.clear();
  }
  void setEngine(std::shared_ptr<ODLWebViewEngineProtocol> newEngine) {
    engine = std::move(newEngine);
  }
  void setStartPage(std::string page) { startPage_ = std::move(page); }
  void setErrorURL(std::optional<std::string> url) { errorURL_ = std::move(url); }
  void setConfigXml(std::string text) { configXml_ = std::move(text); }

  std::shared_ptr<ODLWebViewEngineProtocol> engine;
  std::shared_ptr<ODLCommandDelegate> delegate;
  std::shared_ptr<ODLCommandQueue> queue;
  std::vector<bool> launchScreenCalls;

 private:
  Dictionary settings_;
  std::map<std::string, std::shared_ptr<ODLPlugin>> plugins_;
  std::map<std::string, std::shared_ptr<ODLPlugin>> services_;
  std::string wwwFolderName_ = "www";
  std::string startPage_ = "index.html";
  std::optional<std::string> appScheme_;
  std::optional<std::string> errorURL_;
  std::optional<std::string> configXml_;
};

}  // namespace odl::test
