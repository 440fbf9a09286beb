#pragma once
// The simulated backend: deterministic and scriptable. A virtual clock drives the main run
// loop; views record frame, hidden state and opacity; web views record every evaluated
// statement and every load and let a test post script messages, drive navigations and
// complete evaluations with chosen results. All unit tests run on it. This header declares
// the platform object and brings the headers of the simulated classes it hands out.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimProcessPool.h"
#include "platform/sim/SimRunLoop.h"
#include "platform/sim/SimScrollView.h"
#include "platform/sim/SimURLSchemeTask.h"
#include "platform/sim/SimView.h"
#include "platform/sim/SimWebView.h"
#include "platform/sim/SimWebsiteDataStore.h"

namespace odl {

class SimPlatform : public Platform {
 public:
  // Creates and installs (setPlatform) a simulated platform for the application folder
  // `bundleFolder`, with the per-application directories under `dataRoot`. Fatal errors
  // are recorded (see fatalErrors()) instead of ending the process.
  static std::shared_ptr<SimPlatform> install(const std::filesystem::path& bundleFolder,
                                              const std::filesystem::path& dataRoot);

  RunLoop& runLoop() override { return runLoop_; }
  Application& application() override { return application_; }
  std::shared_ptr<View> createView(const Rect& frame) override;
  std::shared_ptr<WebView> createWebView(const Rect& frame,
                                         const WebViewConfiguration& configuration) override;
  std::shared_ptr<ProcessPool> createProcessPool() override;
  WebsiteDataStore& defaultWebsiteDataStore() override { return dataStore_; }
  void presentRootView(const std::shared_ptr<View>& rootView) override { rootView_ = rootView; }
  void registerSharedSchemeHandler(const std::string& scheme,
                                   std::shared_ptr<URLSchemeHandler> handler) override {
    sharedSchemeHandlers_[scheme] = std::move(handler);
  }

  std::shared_ptr<View> rootView() const { return rootView_; }
  const std::map<std::string, std::shared_ptr<URLSchemeHandler>>& sharedSchemeHandlers() const {
    return sharedSchemeHandlers_;
  }
  SimRunLoop& simRunLoop() { return runLoop_; }
  SimApplication& simApplication() { return application_; }
  SimWebsiteDataStore& simDataStore() { return dataStore_; }
  // Every web view created so far, oldest first.
  const std::vector<std::shared_ptr<SimWebView>>& webViews() const { return webViews_; }
  std::shared_ptr<SimWebView> lastWebView() const;
  const std::vector<std::string>& fatalErrors() const { return fatalErrors_; }
  // When false, createWebView returns nothing (a platform without a web view).
  void setWebViewAvailable(bool available) { webViewAvailable_ = available; }
  // Releases web views, views and handlers and drops pending work while this platform is
  // still the current one, so that destructors which reach for platform() find it.
  void tearDown();

  // Only install() creates platforms; the key keeps the constructor usable by make_shared.
  class ConstructionKey {
    friend class SimPlatform;
    ConstructionKey() = default;
  };
  explicit SimPlatform(ConstructionKey) {}
  ~SimPlatform() override { releaseServices(); }

 private:
  SimRunLoop runLoop_;
  SimApplication application_;
  SimWebsiteDataStore dataStore_;
  std::vector<std::shared_ptr<SimWebView>> webViews_;
  std::vector<std::string> fatalErrors_;
  bool webViewAvailable_ = true;
  std::shared_ptr<View> rootView_;
  std::map<std::string, std::shared_ptr<URLSchemeHandler>> sharedSchemeHandlers_;
};

}  // namespace odl
