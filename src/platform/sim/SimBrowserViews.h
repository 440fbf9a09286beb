#pragma once
// The simulated in-app browser controls: a toolbar whose items a test reads and presses, a
// label and a spinner that record their state, and a window that records presentations
// and dismissals and lets a test close it as a user would. The status-bar height is
// chosen by the test. Install with installSimBrowserViews(platform).

#include <memory>
#include <string>
#include <vector>

#include "platform/BrowserViews.h"

namespace odl {

class Platform;
class SimView;

class SimBrowserToolbar : public BrowserToolbar {
 public:
  explicit SimBrowserToolbar(const Rect& frame);
  std::shared_ptr<View> view() const override;
  void setItems(std::vector<BarButtonItem> items) override { items_ = std::move(items); }
  const std::vector<BarButtonItem>& items() const override { return items_; }
  void setBarTintColor(const std::optional<Color>& color) override { tint_ = color; }
  void setTranslucent(bool translucent) override { translucent_ = translucent; }

  const std::optional<Color>& barTintColor() const { return tint_; }
  bool translucent() const { return translucent_; }
  // Presses the item at `index` as a user would (only enabled buttons act).
  void press(std::size_t index);

 private:
  std::shared_ptr<SimView> view_;
  std::vector<BarButtonItem> items_;
  std::optional<Color> tint_;
  bool translucent_ = true;
};

class SimBrowserLabel : public BrowserLabel {
 public:
  explicit SimBrowserLabel(const Rect& frame);
  std::shared_ptr<View> view() const override;
  void setText(const std::string& text) override { text_ = text; }
  std::string text() const override { return text_; }

 private:
  std::shared_ptr<SimView> view_;
  std::string text_;
};

class SimActivityIndicator : public ActivityIndicator {
 public:
  explicit SimActivityIndicator(const Rect& frame);
  std::shared_ptr<View> view() const override;
  void startAnimating() override;
  void stopAnimating() override;
  bool isAnimating() const override { return animating_; }

 private:
  std::shared_ptr<SimView> view_;
  bool animating_ = false;
};

class SimBrowserWindow : public BrowserWindow,
                         public std::enable_shared_from_this<SimBrowserWindow> {
 public:
  explicit SimBrowserWindow(Rect bounds) : bounds_(bounds) {}
  void setContentView(const std::shared_ptr<View>& view) override;
  Rect bounds() const override { return bounds_; }
  void present(bool animated) override;
  // The window leaves the screen on the next run-loop turn, then `completion` runs.
  void dismiss(bool animated, std::function<void()> completion) override;
  bool isVisible() const override { return visible_; }
  void setCloseRequestHandler(std::function<void()> handler) override {
    closeHandler_ = std::move(handler);
  }

  std::shared_ptr<View> contentView() const { return content_; }
  std::size_t presentCount() const { return presents_; }
  std::size_t dismissCount() const { return dismissals_; }
  // The user closes the window with the window manager's close button.
  void userCloses();

 private:
  Rect bounds_;
  std::shared_ptr<View> content_;
  bool visible_ = false;
  std::size_t presents_ = 0, dismissals_ = 0;
  std::function<void()> closeHandler_;
};

class SimBrowserViews : public BrowserViews {
 public:
  std::shared_ptr<BrowserToolbar> createToolbar(const Rect& frame) override;
  std::shared_ptr<BrowserLabel> createLabel(const Rect& frame) override;
  std::shared_ptr<ActivityIndicator> createActivityIndicator(const Rect& frame) override;
  std::shared_ptr<BrowserWindow> createWindow() override;
  double statusBarHeight() const override { return statusBarHeight_; }

  void setStatusBarHeight(double height) { statusBarHeight_ = height; }
  // Every window created so far, oldest first.
  const std::vector<std::shared_ptr<SimBrowserWindow>>& windows() const { return windows_; }

 private:
  double statusBarHeight_ = 0;
  std::vector<std::shared_ptr<SimBrowserWindow>> windows_;
};

// Provides a SimBrowserViews as the platform's BrowserViews and returns it.
std::shared_ptr<SimBrowserViews> installSimBrowserViews(Platform& platform);

}  // namespace odl
