/*
 * Stands in for the browser controls in memory: the toolbar, label and spinner each wrap a SimView
 * and keep their own state for a test to read. Calls change that state at once, except a window's
 * dismissal, which waits for a posted run-loop turn. User input goes the other way: a press or
 * close runs the handler the application set, and that handler decides what happens next.
 */
#include "platform/sim/SimBrowserViews.h"

#include "platform/Platform.h"
#include "platform/sim/SimPlatform.h"

namespace odl {

SimBrowserToolbar::SimBrowserToolbar(const Rect& frame)
    : view_(std::make_shared<SimView>(frame, "toolbar")) {}

std::shared_ptr<View> SimBrowserToolbar::view() const {
  return view_;
}

// The index counts all items, buttons or not; one past the end is ignored.
void SimBrowserToolbar::press(std::size_t index) {
  if (index >= items_.size()) return;
  const auto& item = items_[index];
  if (item.isButton() && item.enabled && item.action) {
    const auto action = item.action;  // the action may replace the items
    action();
  }
}

SimBrowserLabel::SimBrowserLabel(const Rect& frame)
    : view_(std::make_shared<SimView>(frame, "label")) {}

std::shared_ptr<View> SimBrowserLabel::view() const {
  return view_;
}

SimActivityIndicator::SimActivityIndicator(const Rect& frame)
    : view_(std::make_shared<SimView>(frame, "spinner")) {
  view_->setHidden(true);
}

std::shared_ptr<View> SimActivityIndicator::view() const {
  return view_;
}

void SimActivityIndicator::startAnimating() {
  animating_ = true;
  view_->setHidden(false);
}

void SimActivityIndicator::stopAnimating() {
  animating_ = false;
  view_->setHidden(true);
}

void SimBrowserWindow::setContentView(const std::shared_ptr<View>& view) {
  content_ = view;
  if (content_) content_->setFrame(bounds_);
}

void SimBrowserWindow::present(bool) {
  visible_ = true;
  ++presents_;
}

// The count rises at once, but the window stays visible with its content until the posted turn.
// The task holds the window weakly, so a window destroyed by then is skipped while the completion
// still runs.
void SimBrowserWindow::dismiss(bool, std::function<void()> completion) {
  ++dismissals_;
  std::weak_ptr<SimBrowserWindow> weak = weak_from_this();
  platform().runLoop().post([weak, completion = std::move(completion)] {
    if (const auto self = weak.lock()) {
      self->visible_ = false;
      self->content_.reset();
    }
    if (completion) completion();
  });
}

// Nothing is hidden here; the handler has to call dismiss. It runs through a copy because it may
// replace closeHandler_ meanwhile.
void SimBrowserWindow::userCloses() {
  if (visible_ && closeHandler_) {
    const auto handler = closeHandler_;
    handler();
  }
}

std::shared_ptr<BrowserToolbar> SimBrowserViews::createToolbar(const Rect& frame) {
  return std::make_shared<SimBrowserToolbar>(frame);
}

std::shared_ptr<BrowserLabel> SimBrowserViews::createLabel(const Rect& frame) {
  return std::make_shared<SimBrowserLabel>(frame);
}

std::shared_ptr<ActivityIndicator> SimBrowserViews::createActivityIndicator(const Rect& frame) {
  return std::make_shared<SimActivityIndicator>(frame);
}

std::shared_ptr<BrowserWindow> SimBrowserViews::createWindow() {
  auto window = std::make_shared<SimBrowserWindow>(platform().application().screenBounds());
  windows_.push_back(window);
  return window;
}

std::shared_ptr<SimBrowserViews> installSimBrowserViews(Platform& platform) {
  auto views = std::make_shared<SimBrowserViews>();
  platform.provide<BrowserViews>(views);
  return views;
}

}  // namespace odl
