/*
 * Assembles the GTK desktop platform and connects one window to the portable view layer. create
 * opens and checks the app bundle, then builds the directories, the application object and the
 * WebKit environment that later serves web views, process pools and data stores. presentRootView
 * creates the window on first use, or reuses it, puts the root view's widget inside and hooks up
 * its events. Resizes and visibility changes then flow from GTK signals through small state
 * fields, which merge or drop repeats, to the root view observer.
 */
#include "platform/gtk/GtkPlatform.h"

#include "base/Log.h"
#include "platform/gtk/GtkScreenChrome.h"
#include "platform/gtk/GtkViews.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/WebKitEnvironment.h"

namespace odl::gtk {

// Returns null when the bundle can't be opened or its identifier is refused, so callers must check
// the result.
std::shared_ptr<GtkPlatform> GtkPlatform::create(const std::filesystem::path& bundleFolder,
                                                 const std::filesystem::path& dataRoot,
                                                 GtkApplication* application) {
  auto bundle = Bundle::open(bundleFolder);
  if (!bundle) return nullptr;
  // The identifier names folders below the data root: one that could leave it is refused.
  if (const auto checked = bundle->checkBundleIdentifier(); !checked) {
    log(checked.error().message);
    return nullptr;
  }
  auto platform = std::make_shared<GtkPlatform>(ConstructionKey(), application);
  // The identifier is read here because the next step moves the bundle into the platform; after
  // that it is reached through mainBundle().
  const auto root = dataRoot.empty() ? Directories::defaultRootFor(bundle->bundleIdentifier())
                                     : dataRoot / bundle->bundleIdentifier();
  platform->initCommon(std::move(bundle), std::make_shared<Directories>(root));
  platform->application_ = std::make_unique<DesktopApplication>(
      displayNameOf(platform->mainBundle()), kDefaultWindowSize);
  // Needs the directories set up by initCommon, so it can't move above that call.
  platform->webkit_ = std::make_shared<WebKitEnvironment>(
      platform->directories().library() / "WebKit", platform->directories().caches() / "WebKit");
  // File URLs are read by the web processes themselves, inside WebKit's sandbox.
  platform->webkit_->setReadableFolders({(platform->mainBundle().bundlePath() / "www").string()});
  return platform;
}

GtkPlatform::GtkPlatform(ConstructionKey, GtkApplication* application)
    : gtkApplication_(application) {}

GtkPlatform::~GtkPlatform() {
  // Runs in the destructor body, while this class's own members, such as the WebKit environment
  // and the application object, still exist.
  releaseServices();
}

void GtkPlatform::tearDown() {
  rootView_.reset();
  // Dropping the view pointer isn't enough, since the window holds its own reference to the child
  // widget. The window itself stays.
  if (GtkWindow* window = this->window()) gtk_window_set_child(window, nullptr);
}

std::string GtkPlatform::displayNameOf(const Bundle& bundle) {
  // The display name is preferred. A key that is missing, not a string or empty falls through to
  // the next, and finally to the bundle folder's name, extension included.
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
  return GtkWebView::create(frame, configuration, webkit_, GtkWebView::openerForNewWebView());
}

namespace {
// Depth first, parent before children: a web view nested in the first child is found before one
// that is itself the second child.
std::shared_ptr<GtkWebView> firstWebViewIn(const std::shared_ptr<View>& view) {
  if (!view) return nullptr;
  if (auto webView = std::dynamic_pointer_cast<GtkWebView>(view)) return webView;
  for (const auto& child : view->subviews()) {
    if (auto found = firstWebViewIn(child)) return found;
  }
  return nullptr;
}
}  // namespace

std::shared_ptr<GtkWebView> GtkPlatform::mainWebView() const {
  return firstWebViewIn(rootView_);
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

// Called for every presented root view. The resize listener belongs to the root's node and is set
// each time, while the window signals are connected only once, as the window is reused.
void GtkPlatform::reportWindowEvents(GtkWindow* window, WidgetNode& root) {
  // A resize is reported after GTK's allocation, once per turn with the latest size: the
  // observer may move views, which GTK does not allow inside an allocation.
  root.setResizeListener([this](const Size& size) {
    // Three resizes in one turn to widths 100, 110 and 120 post one task, which reports 120. The
    // task empties pendingSize_, so the next resize posts again.
    const bool pending = pendingSize_.has_value();
    pendingSize_ = size;
    if (pending) return;
    runLoop().post([this] {
      const auto size = std::exchange(pendingSize_, std::nullopt);
      if (const auto observer = rootViewObserver(); observer && size) {
        observer->rootViewDidResize(*size);
      }
    });
  });
  if (windowEventsConnected_) return;
  windowEventsConnected_ = true;
  // Serves both map and unmap by reading the window's state rather than trusting the signal. It is
  // connected to run after GTK's own handler, when that state is already updated.
  const auto visibility = +[](GtkWidget*, gpointer self) {
    static_cast<GtkPlatform*>(self)->setRootVisible(
        gtk_widget_get_mapped(GTK_WIDGET(static_cast<GtkPlatform*>(self)->window())));
  };
  g_signal_connect_after(window, "map", G_CALLBACK(visibility), this);
  g_signal_connect_after(window, "unmap", G_CALLBACK(visibility), this);
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                     // Reports the root as hidden before the window goes. The unmap that follows
                     // then changes nothing, because setRootVisible ignores a repeated value.
                     static_cast<GtkPlatform*>(self)->setRootVisible(false);
                     return FALSE;  // the window closes as usual
                   }),
                   this);
}

void GtkPlatform::setRootVisible(bool visible) {
  // The first map is the start-up's own appearance, which the application reports itself.
  if (!rootShown_) {
    // Stays false until the first true arrives, so a hide before the window was ever shown isn't
    // reported either.
    rootShown_ = visible;
    rootVisible_ = visible;
    return;
  }
  if (visible == rootVisible_) return;
  // Stored before the observer is called, so a nested call with the same value returns early.
  rootVisible_ = visible;
  if (const auto observer = rootViewObserver()) observer->rootViewVisibilityChanged(visible);
}

void GtkPlatform::presentRootView(const std::shared_ptr<View>& rootView) {
  // Without a desktop widget node there is nothing to put in the window, so a null or foreign view
  // leaves the current root in place.
  WidgetNode* node = rootView ? nodeOf(*rootView) : nullptr;
  if (!node) {
    log("presentRootView: the root view is not a desktop view");
    return;
  }
  GtkWindow* window = this->window();
  if (!window) {
    // A window made for the GtkApplication is tied to its lifetime; without an application a plain
    // top-level window is used.
    window = GTK_WINDOW(gtkApplication_ ? gtk_application_window_new(gtkApplication_)
                                        : gtk_window_new());
    const Size size = application_->defaultWindowSize();
    gtk_window_set_default_size(window, static_cast<int>(size.width),
                                static_cast<int>(size.height));
    // An emulated phone's screen has one size.
    if (emulatedDevice()) gtk_window_set_resizable(window, FALSE);
    application_->attachWindow(window);
  }
  rootView_ = rootView;
  reportWindowEvents(window, *node);
  const Rect frame = rootView->frame();
  // A root view that arrives without a size gets the full screen bounds, while one with a size
  // keeps its frame.
  if (frame.width <= 0 || frame.height <= 0) rootView->setFrame(application_->screenBounds());
  const auto chrome = service<GtkScreenChrome>();
  // The chrome service is optional. When present it supplies the content that goes around the root
  // widget, otherwise the widget fills the window directly.
  gtk_window_set_child(window, chrome ? chrome->windowContent(node->widget()) : node->widget());
  gtk_window_present(window);
}

}  // namespace odl::gtk
