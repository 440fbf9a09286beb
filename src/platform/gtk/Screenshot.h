#pragma once
// Screenshots of the application window for `ondrel run --screenshot`: a PNG of the
// window's content, taken once the main web view has loaded its first page and nothing
// covers it any more (the launch view has faded out).

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class GtkPlatform;

// Renders the widget as it is on screen into a PNG file. False when it has no size yet or
// the file cannot be written.
bool saveWidgetPng(GtkWidget* widget, const std::filesystem::path& file);

// Whether the main web view has finished a load, is visible and no visible view in front
// of it covers it.
bool mainPageIsShown(GtkPlatform& platform);

// Polls until the page is shown, waits until the page has painted a frame, then saves the
// window's content and calls `done(saved)`. `takeNow` saves at once, shown or not (e.g.
// when the run ends first).
class ScreenshotWhenShown {
 public:
  ScreenshotWhenShown(GtkPlatform& platform, std::filesystem::path file,
                      std::function<void(bool saved)> done);
  ~ScreenshotWhenShown();
  ScreenshotWhenShown(const ScreenshotWhenShown&) = delete;
  ScreenshotWhenShown& operator=(const ScreenshotWhenShown&) = delete;
  void takeNow();
  bool taken() const { return taken_; }

 private:
  static gboolean poll(gpointer self);
  static gboolean onPaintDeadline(gpointer self);
  static gboolean onCaptureDelay(gpointer self);
  void waitForPaint();
  void paintReported();

  GtkPlatform& platform_;
  std::filesystem::path file_;
  std::function<void(bool)> done_;
  SourceId timer_, paintDeadline_, captureDelay_;
  int shownPolls_ = 0;
  bool waitingForPaint_ = false;
  bool taken_ = false;
  // Asynchronous WebKit answers reach this object only while it exists.
  std::shared_ptr<ScreenshotWhenShown*> alive_ = std::make_shared<ScreenshotWhenShown*>(this);
};

}  // namespace odl::gtk
