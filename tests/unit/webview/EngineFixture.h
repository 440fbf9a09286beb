#pragma once
// Builds the default engine over a FakeHost on the simulated platform, as the host does:
// created by class name, given the frame, registered (which builds the real web view).

#include <memory>
#include <string>

#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPreferences.h"
#include "support/FakeHost.h"
#include "support/TestSupport.h"
#include "webview/ODLWebViewEngine.h"

namespace odl::test {

class EngineTest : public SimTest {
 protected:
  void setSetting(const std::string& key, Value value) {
    setOndrelSetting(host->settings(), std::move(value), key);
  }

  // Creates and registers the engine with the settings set so far.
  void startEngine() {
    auto plugin = ODLClassRegistry::shared().create("ODLWebViewEngine");
    engine = std::dynamic_pointer_cast<ODLWebViewEngine>(plugin);
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->initWithFrame(Rect{0, 0, 390, 844}));
    host->setEngine(engine);
    host->registerPlugin(engine, "ODLWebViewEngine");
    webView = std::dynamic_pointer_cast<SimWebView>(engine->webViewObject());
    ASSERT_TRUE(webView);
  }

  std::shared_ptr<FakeHost> host = FakeHost::create();
  std::shared_ptr<ODLWebViewEngine> engine;
  std::shared_ptr<SimWebView> webView;
};

}  // namespace odl::test
