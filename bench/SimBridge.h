#pragma once
// The bridge of the benchmarks: a simulated platform over a throw-away application folder,
// with the tests' fake host, its real command queue and command delegate, and the tests' fake
// engine without a web view (it keeps the last statement and counts them), wired as the real
// host wires them. Plugins are added by name.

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
#include "platform/sim/SimPlatform.h"
#include "support/FakeEngine.h"
#include "support/FakeHost.h"

namespace odl::bench {

class Bridge {
 public:
  Bridge() {
    std::string pattern = (std::filesystem::temp_directory_path() / "odl-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    std::filesystem::create_directories(folder_ / "app");
    std::filesystem::create_directories(folder_ / "data");
    platform_ = SimPlatform::install(folder_ / "app", folder_ / "data");
    host = test::FakeHost::create();
    engine = std::make_shared<test::FakeEngine>(test::FakeEngine::Options{.createsWebView = false});
    engine->initWithWebViewEngine(engine);
    host->engine = engine;
  }
  ~Bridge() {
    for (const auto& [name, plugin] : host->pluginObjects()) plugin->dispose();
    host.reset();
    engine.reset();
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
    plugin->initWithWebViewEngine(engine);
    host->registerPlugin(plugin, name, name);
    return plugin;
  }

  SimRunLoop& loop() { return platform_->simRunLoop(); }
  std::filesystem::path dataRoot() const { return folder_ / "data"; }

  std::shared_ptr<test::FakeHost> host;
  std::shared_ptr<test::FakeEngine> engine;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<SimPlatform> platform_;
};

}  // namespace odl::bench
