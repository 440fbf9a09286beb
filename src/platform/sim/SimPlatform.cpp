// Installs a simulated platform over an application folder and creates its views.

#include "platform/sim/SimPlatform.h"

#include "base/Log.h"

namespace odl {

std::shared_ptr<SimPlatform> SimPlatform::install(const std::filesystem::path& bundleFolder,
                                                  const std::filesystem::path& dataRoot) {
  auto bundle = Bundle::open(bundleFolder);
  if (!bundle) return nullptr;
  auto sim = std::make_shared<SimPlatform>(ConstructionKey{});
  sim->initCommon(std::move(bundle), std::make_shared<Directories>(dataRoot));
  // The handler belongs to the platform, so the platform outlives every call of it.
  SimPlatform* self = sim.get();
  sim->setFatalHandler([self](const std::string& message) {
    log(message);
    self->fatalErrors_.push_back(message);
  });
  setPlatform(sim);
  return sim;
}

std::shared_ptr<View> SimPlatform::createView(const Rect& frame) {
  return std::make_shared<SimView>(frame);
}

std::shared_ptr<WebView> SimPlatform::createWebView(const Rect& frame,
                                                    const WebViewConfiguration& configuration) {
  if (!webViewAvailable_) return nullptr;
  auto webView = std::make_shared<SimWebView>(frame, configuration);
  webViews_.push_back(webView);
  return webView;
}

std::shared_ptr<ProcessPool> SimPlatform::createProcessPool() {
  return std::make_shared<SimProcessPool>();
}

std::shared_ptr<SimWebView> SimPlatform::lastWebView() const {
  return webViews_.empty() ? nullptr : webViews_.back();
}

void SimPlatform::tearDown() {
  // Move everything out first: destructors that run now may call back into the platform.
  auto webViews = std::move(webViews_);
  webViews_.clear();
  auto rootView = std::move(rootView_);
  rootView_.reset();
  auto handlers = std::move(sharedSchemeHandlers_);
  sharedSchemeHandlers_.clear();
  runLoop_.dropPendingWork();
  webViews.clear();
  rootView.reset();
  handlers.clear();
  releaseServices();
  runLoop_.dropPendingWork();
}

}  // namespace odl
