#pragma once
// What the in-app browser needs from the platform besides a web view: a toolbar of bar
// button items, a one-line address label, an activity spinner, and a window of the
// application's own in which the browser is presented. Each control is backed by a view
// (view()) that is placed by its frame like every other view. Backends provide the
// factory as the service `BrowserViews` (platform().service<BrowserViews>()).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/View.h"

namespace odl {

struct BarButtonItem {
  enum class Kind { Done, Plain, FlexibleSpace, FixedSpace };

  Kind kind = Kind::Plain;
  std::string title;             // Plain items
  double width = 0;              // FixedSpace items
  std::optional<Color> tint;     // buttons
  bool enabled = true;           // buttons
  std::function<void()> action;  // buttons: called on the main thread when pressed

  bool isButton() const { return kind == Kind::Done || kind == Kind::Plain; }
};

class BrowserToolbar {
 public:
  virtual ~BrowserToolbar() = default;
  virtual std::shared_ptr<View> view() const = 0;
  // Replaces every item, first to last.
  virtual void setItems(std::vector<BarButtonItem> items) = 0;
  virtual const std::vector<BarButtonItem>& items() const = 0;
  virtual void setBarTintColor(const std::optional<Color>& color) = 0;
  virtual void setTranslucent(bool translucent) = 0;
};

class BrowserLabel {
 public:
  virtual ~BrowserLabel() = default;
  virtual std::shared_ptr<View> view() const = 0;
  virtual void setText(const std::string& text) = 0;
  virtual std::string text() const = 0;
};

// Hidden while stopped.
class ActivityIndicator {
 public:
  virtual ~ActivityIndicator() = default;
  virtual std::shared_ptr<View> view() const = 0;
  virtual void startAnimating() = 0;
  virtual void stopAnimating() = 0;
  virtual bool isAnimating() const = 0;
};

// A window of the application's own above the main window (on the desktop: transient for
// it and sized like it).
class BrowserWindow {
 public:
  virtual ~BrowserWindow() = default;
  // The view the window shows, laid out to the window's bounds.
  virtual void setContentView(const std::shared_ptr<View>& view) = 0;
  virtual Rect bounds() const = 0;
  // Shows the window (again) and makes it key.
  virtual void present(bool animated) = 0;
  // Takes the window off screen; `completion` (may be empty) runs on the main thread once
  // it is gone. The content view is released from the window.
  virtual void dismiss(bool animated, std::function<void()> completion) = 0;
  virtual bool isVisible() const = 0;
  // Called on the main thread when the user closes the window; the window stays on screen
  // until it is dismissed.
  virtual void setCloseRequestHandler(std::function<void()> handler) = 0;
};

class BrowserViews {
 public:
  virtual ~BrowserViews() = default;
  virtual std::shared_ptr<BrowserToolbar> createToolbar(const Rect& frame) = 0;
  virtual std::shared_ptr<BrowserLabel> createLabel(const Rect& frame) = 0;
  virtual std::shared_ptr<ActivityIndicator> createActivityIndicator(const Rect& frame) = 0;
  virtual std::shared_ptr<BrowserWindow> createWindow() = 0;
  // Height of the status bar above presented content (0 where there is none).
  virtual double statusBarHeight() const = 0;
};

}  // namespace odl
