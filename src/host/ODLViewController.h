#pragma once
// The host view controller: the single full-screen controller of the application. It owns
// the preferences and plugin map read from config.xml, the web view engine and its web
// view, the plugin registry, the command queue and the command delegate, and the launch
// view that covers the web view until the first page has loaded. It forwards the
// application's state changes to the page as document events and relays its own view life
// cycle to plugins as notifications.
//
// Hosts are always made with ODLViewController::create<T>(), which runs the one-time
// initialisation once the object is owned by a shared_ptr (the queue, the delegate and the
// notification handlers refer back to it weakly).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "bridge/ODLHost.h"
#include "platform/Geometry.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/View.h"
#include "platform/XmlParser.h"

namespace odl {

class ODLCommandDelegateImpl;

// Interface orientations as the platform numbers them.
enum InterfaceOrientation : int {
  InterfaceOrientationPortrait = 1,
  InterfaceOrientationPortraitUpsideDown = 2,
  InterfaceOrientationLandscapeRight = 3,
  InterfaceOrientationLandscapeLeft = 4,
};

class ODLViewController : public ODLHost,
                          public RootViewObserver,
                          public std::enable_shared_from_this<ODLViewController> {
 protected:
  // Only create<T>() can make the key, so no host escapes its one-time initialisation.
  class CreationKey {
    friend class ODLViewController;
    CreationKey() = default;
  };

 public:
  // Makes a host of class T (ODLViewController or a subclass whose constructor takes the
  // key) and runs the one-time initialisation.
  template <class T = ODLViewController>
  static std::shared_ptr<T> create() {
    auto host = std::make_shared<T>(CreationKey{});
    static_cast<ODLViewController&>(*host).init();
    return host;
  }

  explicit ODLViewController(CreationKey) {}
  ~ODLViewController() override;
  ODLViewController(const ODLViewController&) = delete;
  ODLViewController& operator=(const ODLViewController&) = delete;

  // ---- The host contract ----
  Dictionary& settings() override { return settings_; }
  std::shared_ptr<ODLWebViewEngineProtocol> webViewEngine() const override {
    return webViewEngine_;
  }
  std::shared_ptr<View> webView() const override;
  std::shared_ptr<ODLCommandDelegate> commandDelegate() const override;
  std::shared_ptr<ODLCommandQueue> commandQueue() const override { return commandQueue_; }
  const std::map<std::string, std::shared_ptr<ODLPlugin>>& pluginObjects() const override {
    return pluginObjects_;
  }
  const std::string& wwwFolderName() const override { return wwwFolderName_; }
  const std::string& startPage() const override { return startPage_; }
  const std::optional<std::string>& appScheme() const override { return appScheme_; }
  void setAppScheme(std::optional<std::string> scheme) override { appScheme_ = std::move(scheme); }
  std::optional<std::string> errorURL() override;
  std::optional<std::string> appUrl() override;
  std::shared_ptr<ODLPlugin> getCommandInstance(const std::string& pluginName) override;
  void showLaunchScreen(bool visible) override;
  void parseSettingsWithParser(XmlParserDelegate& delegate) override;
  std::shared_ptr<const XmlParserDelegate> configParser() const override { return configParser_; }
  std::shared_ptr<View> view() const override { return view_; }
  std::shared_ptr<View> launchView() const override { return launchView_; }

  // ---- Configuration ----
  // Set before the view loads to override what config.xml says (empty: not set).
  void setWwwFolderName(std::string folder) { wwwFolderName_ = std::move(folder); }
  void setStartPage(std::string page) { startPage_ = std::move(page); }
  const std::optional<std::string>& configFile() const { return configFile_; }
  void setConfigFile(std::optional<std::string> file) { configFile_ = std::move(file); }
  // Full path of the configuration file. Nothing after a fatal error was raised (missing
  // resource or file); the caller then abandons what it was doing.
  std::optional<std::string> configFilePath();
  // Reads config.xml into the preferences, the plugin map and the start-up list. False
  // when start-up must be abandoned (a fatal configuration error was raised).
  bool loadSettings();
  // Lower-cased service name to class name.
  const std::map<std::string, std::string>& pluginsMap() const { return pluginsMap_; }
  const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
  bool initialized() const { return initialized_; }

  // ---- View loading and the start sequence ----
  // Gives the host its root view (made by the application delegate). Without one, the view
  // is created with the screen bounds when it is first loaded.
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
  // Creates the view when needed and runs viewDidLoad once.
  void loadViewIfNeeded();
  bool isViewLoaded() const { return viewLoaded_; }
  virtual void viewDidLoad();
  // Creates the engine and returns its web view (nothing after a fatal error).
  std::shared_ptr<View> newOndrelViewWithFrame(const Rect& bounds);
  // A new, initialised engine of the named class; nothing when the class is missing, is
  // not an engine, or cannot build its web view.
  std::shared_ptr<ODLPlugin> initWebViewEngine(const std::string& className, const Rect& bounds);
  void createLaunchView();
  void createGapView();

  // ---- Plugins ----
  void registerPluginWithClassName(const std::shared_ptr<ODLPlugin>& plugin,
                                   const std::string& className);
  void registerPluginWithPluginName(const std::shared_ptr<ODLPlugin>& plugin,
                                    const std::string& pluginName);

  // ---- Orientations ----
  const std::vector<int>& supportedOrientations() const { return supportedOrientations_; }
  // The platform's mask: portrait 2, upside down 4, landscape right 8, landscape left 16.
  unsigned supportedInterfaceOrientations() const;
  bool supportsOrientation(int orientation) const;
  bool shouldAutorotate() const { return true; }
  // Orientation names of Info.plist to numbers; portrait alone when none is known.
  static std::vector<int> parseInterfaceOrientations(const Value* names);

  // ---- Application state ----
  static bool isUrlEmpty(const std::optional<std::string>& url);
  bool checkAndReinitViewUrl();
  void onAppWillTerminate(const Notification& notification);
  void onAppWillResignActive(const Notification& notification);
  void onAppDidBecomeActive(const Notification& notification);
  void onAppWillEnterForeground(const Notification& notification);
  void onAppDidEnterBackground(const Notification& notification);
  void onWebViewPageDidLoad(const Notification& notification);
  // Holds the purge back while any plugin waits for the user.
  void didReceiveMemoryWarning();

  // ---- View life cycle (each posts its notification) ----
  virtual void viewWillAppear(bool animated);
  virtual void viewDidAppear(bool animated);
  virtual void viewWillDisappear(bool animated);
  virtual void viewDidDisappear(bool animated);
  virtual void viewWillLayoutSubviews();
  virtual void viewDidLayoutSubviews();
  virtual void viewWillTransitionToSize(const Size& size);

  // The window's events: a resize transitions to the new size and lays the view out again;
  // hiding or closing the window makes the view disappear, showing it again appear.
  void rootViewDidResize(const Size& size) override;
  void rootViewVisibilityChanged(bool visible) override;

  // Tear-down: stops observing, disposes the queue and every plugin, blanks and removes
  // the web view and drops the engine. Runs once; the destructor runs it when needed.
  void dispose();

 protected:
  // The platform's own reaction to a memory warning, run when no plugin holds it back.
  virtual void purgeMemory() {}
  // A view for the launch storyboard named in Info.plist, placed inside the launch view.
  // Desktop platforms have no storyboards: the launch view shows the launch colour alone.
  virtual std::shared_ptr<View> launchStoryboardView(const std::string& storyboardName) {
    (void)storyboardName;
    return nullptr;
  }

 private:
  // The one-time initialisation: queue, delegate, notifications, orientations.
  void init();
  // One pass over the configuration file; false when it failed (a fatal error was raised
  // by the configuration reader, or the file is missing).
  bool parseConfiguration(XmlParserDelegate& delegate);
  void loadStartPage();
  void applyColors();
  void fireDocumentEvent(const std::string& js, bool immediately);
  std::optional<std::string> startPageFileURL();

  std::shared_ptr<ODLWebViewEngineProtocol> webViewEngine_;
  std::shared_ptr<ODLCommandDelegateImpl> commandDelegate_;
  std::shared_ptr<ODLCommandQueue> commandQueue_;
  bool initialized_ = false;
  bool viewLoaded_ = false;
  bool disposed_ = false;
  std::vector<int> supportedOrientations_;
  std::map<std::string, std::shared_ptr<ODLPlugin>> pluginObjects_;
  std::map<std::string, std::string> pluginsMap_;
  std::shared_ptr<const XmlParserDelegate> configParser_;
  std::vector<std::string> startupPluginNames_;
  Dictionary settings_;
  std::string wwwFolderName_;
  std::string startPage_;
  std::optional<std::string> appScheme_;
  std::optional<std::string> configFile_;
  std::shared_ptr<View> view_;
  std::shared_ptr<View> launchView_;
  std::shared_ptr<View> launchStoryboardView_;
  std::vector<Subscription> subscriptions_;
  std::optional<RunLoop::TimerId> splashTimer_;
};

}  // namespace odl
