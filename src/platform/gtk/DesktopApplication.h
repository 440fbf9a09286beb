#pragma once
// The application object on the desktop: opening URLs with other applications through
// GIO (or recording them when unattended answers say "open-url": "record"), the network
// activity flag shown in the window title, the application state from the window's focus
// and minimised state, and facts about the desktop.

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/gtk/DesktopLifecycle.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class DesktopApplication final : public Application {
 public:
  DesktopApplication(std::string displayName, Size defaultWindowSize);
  ~DesktopApplication() override;

  void openURL(const std::string& url, const Dictionary& options,
               std::function<void(bool)> completion) override;
  bool canOpenURL(const std::string& url) const override;
  void setNetworkActivityIndicatorVisible(bool visible) override;
  bool isNetworkActivityIndicatorVisible() const override { return networkActivity_; }
  ApplicationState applicationState() const override { return lifecycle_.state(); }
  UserInterfaceIdiom userInterfaceIdiom() const override { return UserInterfaceIdiom::Desktop; }
  std::string systemVersion() const override;
  Rect screenBounds() const override;
  std::vector<std::string> preferredLanguages() const override;

  // Follows `window`'s focus and minimised state (the application window).
  void attachWindow(GtkWindow* window);
  GtkWindow* window() const { return window_; }
  DesktopLifecycle& lifecycle() { return lifecycle_; }
  // The window's size before it is shown (an emulated phone's screen, for one).
  Size defaultWindowSize() const { return defaultWindowSize_; }
  void setDefaultWindowSize(Size size) { defaultWindowSize_ = size; }

 private:
  static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);
  static void onSurfaceStateChanged(GObject*, GParamSpec*, gpointer self);
  static void onLowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer self);
  void updateTitle();

  std::string displayName_;
  Size defaultWindowSize_;
  bool networkActivity_ = false;
  GtkWindow* window_ = nullptr;  // owned by GTK; cleared when destroyed
  GdkSurface* surface_ = nullptr;
  GObjectRef<GMemoryMonitor> memoryMonitor_;
  DesktopLifecycle lifecycle_;
};

// Makes the picture `iconFile` (PNG or SVG) the icon of the application's windows realized
// from now on.
void useWindowIcon(const std::filesystem::path& iconFile);

// Whether unattended answers say "open-url": "record" (URLs are logged, not launched).
bool recordsOpenedURLs();

// Language tags from locale names, most preferred first: "de_CH.UTF-8" gives "de-CH";
// "C" and "POSIX" are skipped, duplicates dropped; "en" when nothing is left.
std::vector<std::string> languageTagsFromLocaleNames(const std::vector<std::string>& names);

// The application id of an application: its bundle identifier made a valid D-Bus name,
// with a suffix for a non-default data root, so that instances with separate data stay
// separate applications.
std::string applicationIdFor(const std::string& bundleIdentifier, const std::string& dataRootKey);

}  // namespace odl::gtk
