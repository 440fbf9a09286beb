#include "platform/gtk/GtkPlatform.h"

#include "bridge/Log.h"
#include "platform/gtk/GtkDialogs.h"
#include "platform/gtk/GtkViews.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/WebKitEnvironment.h"

namespace odl::gtk {

std::shared_ptr<GtkPlatform> GtkPlatform::create(const std::filesystem::path& bundleFolder,
                                                 const std::filesystem::path& dataRoot,
                                                 GtkApplication* application) {
  auto bundle = Bundle::open(bundleFolder);
  if (!bundle) return nullptr;
  auto platform = std::make_shared<GtkPlatform>(ConstructionKey(), application);
  const auto root = dataRoot.empty() ? Directories::defaultRootFor(bundle->bundleIdentifier())
                                     : dataRoot / bundle->bundleIdentifier();
  platform->initCommon(std::move(bundle), std::make_shared<Directories>(root));
  platform->application_ =
      std::make_unique<DesktopApplication>(platform->displayName(), kDefaultWindowSize);
  platform->webkit_ = std::make_shared<WebKitEnvironment>(
      platform->directories().library() / "WebKit", platform->directories().caches() / "WebKit");
  std::weak_ptr<GtkPlatform> weak = platform;
  platform->provide<Dialogs>(std::make_shared<GtkDialogs>([weak]() -> GtkWindow* {
    const auto self = weak.lock();
    return self ? self->window() : nullptr;
  }));
  return platform;
}

GtkPlatform::GtkPlatform(ConstructionKey, GtkApplication* application)
    : gtkApplication_(application) {}

GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::tearDown() {
  rootView_.reset();
  if (GtkWindow* window = this->window()) gtk_window_set_child(window, nullptr);
}

std::string GtkPlatform::displayName() const {
  auto& bundle = const_cast<GtkPlatform*>(this)->mainBundle();
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    if (const Value* name = bundle.objectForInfoDictionaryKey(key);
        name && name->isString() && !name->asString().empty()) {
      return name->asString();
    }
  }
  return bundle.bundlePath().filename().string();
}

std::shared_ptr<View> GtkPlatform::createView(const Rect& frame) {
  return std::make_shared<GtkView>(frame);
}

std::shared_ptr<WebView> GtkPlatform::createWebView(const Rect& frame,
                                                    const WebViewConfiguration& configuration) {
  auto webView =
      GtkWebView::create(frame, configuration, webkit_, GtkWebView::openerForNewWebView());
  if (webView && mainWebView_.expired()) mainWebView_ = webView;
  return webView;
}

std::shared_ptr<ProcessPool> GtkPlatform::createProcessPool() {
  return webkit_->createProcessPool();
}

WebsiteDataStore& GtkPlatform::defaultWebsiteDataStore() {
  return webkit_->defaultDataStore();
}

void GtkPlatform::registerSharedSchemeHandler(const std::string& scheme,
                                              std::shared_ptr<URLSchemeHandler> handler) {
  webkit_->registerSharedSchemeHandler(scheme, std::move(handler));
}

void GtkPlatform::presentRootView(const std::shared_ptr<View>& rootView) {
  WidgetNode* node = rootView ? nodeOf(*rootView) : nullptr;
  if (!node) {
    log("presentRootView: the root view is not a desktop view");
    return;
  }
  GtkWindow* window = this->window();
  if (!window) {
    window = GTK_WINDOW(gtkApplication_ ? gtk_application_window_new(gtkApplication_)
                                        : gtk_window_new());
    gtk_window_set_default_size(window, static_cast<int>(kDefaultWindowSize.width),
                                static_cast<int>(kDefaultWindowSize.height));
    application_->attachWindow(window);
  }
  rootView_ = rootView;
  const Rect frame = rootView->frame();
  if (frame.width <= 0 || frame.height <= 0) rootView->setFrame(application_->screenBounds());
  gtk_window_set_child(window, node->widget());
  gtk_window_present(window);
}

}  // namespace odl::gtk
