#pragma once
// The Linux desktop platform: GLib's main loop, GTK views and the application window,
// WebKitGTK web views, GTK alerts, GIO for opening URLs, and the desktop life cycle.
// Created inside a running GtkApplication (after its startup), installed with setPlatform.
// The platform's services are installed by installDesktopServices (cli/DesktopServices.h).

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/Platform.h"
#include "platform/gtk/DesktopApplication.h"
#include "platform/gtk/GtkRunLoop.h"

namespace odl::gtk {

class WebKitEnvironment;
class GtkWebView;
class WidgetNode;

class GtkPlatform final : public Platform {
 public:
  // The window's size before the user changes it, in points.
  static constexpr Size kDefaultWindowSize{480, 800};

  // `application` is the GtkApplication the window belongs to (may be null: a plain
  // window). Nothing when `bundleFolder` is not a directory.
  static std::shared_ptr<GtkPlatform> create(const std::filesystem::path& bundleFolder,
                                             const std::filesystem::path& dataRoot,
                                             GtkApplication* application);
  ~GtkPlatform() override;
  // The name the desktop shows: CFBundleDisplayName, else CFBundleName, else the folder.
  static std::string displayNameOf(const Bundle& bundle);

  RunLoop& runLoop() override { return runLoop_; }
  Application& application() override { return *application_; }
  std::shared_ptr<View> createView(const Rect& frame) override;
  std::shared_ptr<WebView> createWebView(const Rect& frame,
                                         const WebViewConfiguration& configuration) override;
  std::shared_ptr<ProcessPool> createProcessPool() override;
  WebsiteDataStore& defaultWebsiteDataStore() override;
  void presentRootView(const std::shared_ptr<View>& rootView) override;
  void registerSharedSchemeHandler(const std::string& scheme,
                                   std::shared_ptr<URLSchemeHandler> handler) override;

  GtkWindow* window() const { return application_->window(); }
  std::shared_ptr<View> rootView() const { return rootView_; }
  // The application's main web view: the rearmost web view in the window's view tree.
  std::shared_ptr<GtkWebView> mainWebView() const;
  DesktopApplication& desktopApplication() { return *application_; }
  // Releases the views and web views while the platform is still current.
  void tearDown();

  class ConstructionKey {
    friend class GtkPlatform;
    ConstructionKey() = default;
  };
  GtkPlatform(ConstructionKey, GtkApplication* application);

 private:
  GtkRunLoop runLoop_;
  GtkApplication* gtkApplication_;
  std::unique_ptr<DesktopApplication> application_;
  std::shared_ptr<WebKitEnvironment> webkit_;
  std::shared_ptr<View> rootView_;
  // Window events reported to the root view's observer.
  void reportWindowEvents(GtkWindow* window, WidgetNode& root);
  void setRootVisible(bool visible);
  std::optional<Size> pendingSize_;
  bool windowEventsConnected_ = false;
  bool rootShown_ = false, rootVisible_ = false;
};

}  // namespace odl::gtk
