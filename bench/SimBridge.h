#pragma once
// The bridge of the benchmarks: a simulated platform over a throw-away application folder,
// with host, command queue, command delegate and an engine that keeps the last statement,
// wired as the real host wires them. Plugins are added by name.

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/ODLCommandDelegateImpl.h"
#include "bridge/ODLCommandQueue.h"
#include "bridge/ODLHost.h"
#include "bridge/ODLPlugin.h"
#include "bridge/ODLWebViewEngineProtocol.h"
#include "platform/sim/SimPlatform.h"

namespace odl::bench {

// An engine that only keeps the last statement it was asked to evaluate.
class StoringEngine : public ODLPlugin, public ODLWebViewEngineProtocol {
 public:
  bool initWithFrame(const Rect&) override { return true; }
  std::shared_ptr<View> engineWebView() override { return nullptr; }
  void loadRequest(const URLRequest&) override {}
  void loadHTMLString(const std::string&, const std::optional<std::string>&) override {}
  void evaluateJavaScript(const std::string& script, WebView::EvaluationCompletion) override {
    lastStatement = script;
    ++evaluations;
  }
  std::string URL() override { return {}; }
  bool canLoadRequest(const URLRequest&) override { return true; }
  void updateWithInfo(const Dictionary&) override {}

  std::string lastStatement;
  std::size_t evaluations = 0;
};

class BenchHost : public ODLHost {
 public:
  Dictionary& settings() override { return settings_; }
  std::shared_ptr<ODLWebViewEngineProtocol> webViewEngine() const override { return engine; }
  std::shared_ptr<View> webView() const override { return nullptr; }
  std::shared_ptr<ODLCommandDelegate> commandDelegate() const override { return delegate; }
  std::shared_ptr<ODLCommandQueue> commandQueue() const override { return queue; }
  const std::map<std::string, std::shared_ptr<ODLPlugin>>& pluginObjects() const override {
    return plugins;
  }
  const std::string& wwwFolderName() const override { return www_; }
  const std::string& startPage() const override { return www_; }
  const std::optional<std::string>& appScheme() const override { return scheme_; }
  void setAppScheme(std::optional<std::string>) override {}
  std::optional<std::string> errorURL() override { return std::nullopt; }
  std::optional<std::string> appUrl() override { return std::nullopt; }
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& name) override {
    const auto it = plugins.find(name);
    return it == plugins.end() ? nullptr : it->second;
  }
  void showLaunchScreen(bool) override {}
  void parseSettingsWithParser(XmlParserDelegate&) override {}
  std::shared_ptr<View> view() const override { return nullptr; }
  std::shared_ptr<View> launchView() const override { return nullptr; }

  std::shared_ptr<StoringEngine> engine;
  std::shared_ptr<ODLCommandDelegateImpl> delegate;
  std::shared_ptr<ODLCommandQueue> queue;
  std::map<std::string, std::shared_ptr<ODLPlugin>> plugins;

 private:
  Dictionary settings_;
  std::string www_ = "www";
  std::optional<std::string> scheme_;
};

class Bridge {
 public:
  Bridge() {
    std::string pattern = (std::filesystem::temp_directory_path() / "odl-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    std::filesystem::create_directories(folder_ / "app");
    std::filesystem::create_directories(folder_ / "data");
    platform_ = SimPlatform::install(folder_ / "app", folder_ / "data");
    host = std::make_shared<BenchHost>();
    host->queue = std::make_shared<ODLCommandQueue>(host);
    host->delegate = std::make_shared<ODLCommandDelegateImpl>(host, host->queue);
    host->engine = std::make_shared<StoringEngine>();
    host->engine->initWithWebViewEngine(host->engine);
  }
  ~Bridge() {
    for (auto& [name, plugin] : host->plugins) plugin->dispose();
    host.reset();
    platform_->tearDown();
    setPlatform(nullptr);
    platform_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Creates a plugin, initialises it as the host does and makes it reachable by `name`.
  template <class Plugin>
  std::shared_ptr<Plugin> addPlugin(const std::string& name) {
    auto plugin = std::make_shared<Plugin>();
    plugin->initWithWebViewEngine(host->engine);
    plugin->setViewController(host);
    plugin->setCommandDelegate(host->delegate);
    host->plugins[name] = plugin;
    plugin->pluginInitialize();
    return plugin;
  }

  SimRunLoop& loop() { return platform_->simRunLoop(); }
  std::filesystem::path dataRoot() const { return folder_ / "data"; }

  std::shared_ptr<BenchHost> host;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<SimPlatform> platform_;
};

}  // namespace odl::bench
