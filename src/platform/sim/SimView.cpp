// Simulated views: a tree of records. Opacity animations run on the current platform's run
// loop (virtual clock): one timer at the end, with linear intermediate values computed from
// the clock when the alpha is read.

#include "platform/sim/SimView.h"

#include <algorithm>

#include "platform/Platform.h"
#include "platform/PostIfAlive.h"
#include "platform/sim/SimViewTree.h"
#include "platform/sim/SimWebView.h"

namespace odl {
namespace {

// The view that is first responder (views live on the main thread only).
std::weak_ptr<View>& firstResponder() {
  static std::weak_ptr<View> current;
  return current;
}

// Points the child's superview link at `parent`, whichever simulated kind the child is.
void linkToParent(View& child, std::weak_ptr<View> parent) {
  if (auto* view = dynamic_cast<SimView*>(&child)) {
    view->setSuperviewLink(std::move(parent));
  } else if (auto* webView = dynamic_cast<SimWebView*>(&child)) {
    webView->setSuperviewLink(std::move(parent));
  }
}

bool childResizesWithParent(const View& child) {
  if (const auto* view = dynamic_cast<const SimView*>(&child)) return view->resizesWithParent();
  if (const auto* webView = dynamic_cast<const SimWebView*>(&child)) {
    return webView->resizesWithParent();
  }
  return false;
}

}  // namespace

void detachFromParent(const std::shared_ptr<View>& parent, const View& child) {
  if (!parent) return;
  if (auto* view = dynamic_cast<SimView*>(parent.get())) {
    view->removeSubview(child);
  } else if (auto* webView = dynamic_cast<SimWebView*>(parent.get())) {
    webView->contentView().removeSubview(child);
  }
}

SimView::SimView(Rect frame, std::string name) : frame_(frame), name_(std::move(name)) {}

Rect SimView::frame() const {
  return frame_;
}

void SimView::setFrame(const Rect& frame) {
  const bool resized = frame.width != frame_.width || frame.height != frame_.height;
  frame_ = frame;
  if (resized) layoutResizingChildren();
}

void SimView::layoutResizingChildren() {
  const auto children = children_;  // a child's setFrame may change the tree
  for (const auto& child : children) {
    if (child && childResizesWithParent(*child)) child->setFrame(bounds());
  }
}

bool SimView::isHidden() const {
  return hidden_;
}
void SimView::setHidden(bool hidden) {
  hidden_ = hidden;
}

double SimView::alpha() const {
  if (!animating_ || !lastAnimation_ || !hasPlatform()) return alpha_;
  const double duration = static_cast<double>(lastAnimation_->duration.count()) / 1000.0;
  if (duration <= 0) return alpha_;
  const double progress =
      std::clamp((platform().runLoop().now() - animationStartTime_) / duration, 0.0, 1.0);
  return animationStartAlpha_ + (lastAnimation_->target - animationStartAlpha_) * progress;
}

void SimView::setAlpha(double alpha) {
  // Setting the opacity directly interrupts a running animation.
  if (animating_) finishAnimation(false);
  alpha_ = alpha;
}

std::optional<Color> SimView::backgroundColor() const {
  return background_;
}
void SimView::setBackgroundColor(const Color& color) {
  background_ = color;
}
void SimView::setResizesWithParent(bool resizes) {
  resizes_ = resizes;
}
bool SimView::resizesWithParent() const {
  return resizes_;
}

void SimView::addSubview(const std::shared_ptr<View>& child) {
  addSubviewAs(child, weak_from_this());
}

void SimView::addSubviewAs(const std::shared_ptr<View>& child, std::weak_ptr<View> parentLink) {
  if (!child) return;
  const auto self = parentLink.lock();
  if (child.get() == self.get() || child.get() == this) return;
  // A view has one superview: adding it here takes it out of its previous one (or moves
  // it to the front when it is already a child of this view).
  if (auto previous = child->superview()) detachFromParent(previous, *child);
  removeSubview(*child);
  children_.push_back(child);
  linkToParent(*child, std::move(parentLink));
}

void SimView::removeSubview(const View& child) {
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [&](const std::shared_ptr<View>& c) { return c.get() == &child; }),
                  children_.end());
}

void SimView::removeFromSuperview() {
  const auto parent = parent_.lock();
  parent_.reset();
  if (parent) detachFromParent(parent, *this);
}

void SimView::sendSubviewToBack(const std::shared_ptr<View>& child) {
  const auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  std::rotate(children_.begin(), it, it + 1);
}

void SimView::bringSubviewToFront(const std::shared_ptr<View>& child) {
  const auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  std::rotate(it, it + 1, children_.end());
}

std::vector<std::shared_ptr<View>> SimView::subviews() const {
  return children_;
}
std::shared_ptr<View> SimView::superview() const {
  return parent_.lock();
}

void SimView::animateAlpha(double target, std::chrono::milliseconds duration,
                           std::function<void(bool finished)> completion) {
  const double from = alpha();
  if (animating_) finishAnimation(false);
  lastAnimation_ = AnimationRecord{target, duration};
  alpha_ = from;
  if (!hasPlatform()) {  // no loop to drive it: jump to the end
    alpha_ = target;
    if (completion) completion(true);
    return;
  }
  RunLoop& loop = platform().runLoop();
  animating_ = true;
  animationStartAlpha_ = from;
  animationStartTime_ = loop.now();
  pendingCompletion_ = std::move(completion);
  const auto generation = ++animationGeneration_;
  std::weak_ptr<View> weak = weak_from_this();
  animationTimer_ = postAfterIfAlive<SimView>(
      std::max(duration, std::chrono::milliseconds(0)), weak, [generation](const auto& self) {
        if (!self->animating_ || self->animationGeneration_ != generation) return;
        self->finishAnimation(true);
      });
}

// Ends the running animation. Finished: the alpha lands on the target. Interrupted: the
// alpha stays where the animation had brought it. The completion runs on a later turn
// when interrupted (the caller is in the middle of starting something else), at once when
// the end timer fired.
void SimView::finishAnimation(bool finished) {
  const double current = alpha();
  animating_ = false;
  ++animationGeneration_;
  if (hasPlatform() && !finished) platform().runLoop().cancel(animationTimer_);
  animationTimer_ = 0;
  alpha_ = finished && lastAnimation_ ? lastAnimation_->target : current;
  auto completion = std::move(pendingCompletion_);
  pendingCompletion_ = {};
  if (!completion) return;
  if (finished || !hasPlatform()) {
    completion(finished);
  } else {
    platform().runLoop().post([completion = std::move(completion)] { completion(false); });
  }
}

void SimView::becomeFirstResponder() {
  auto& current = firstResponder();
  if (auto previous = current.lock(); previous && previous.get() != this) {
    if (auto* view = dynamic_cast<SimView*>(previous.get())) view->firstResponder_ = false;
  }
  current = weak_from_this();
  firstResponder_ = true;
}

bool SimView::isFirstResponder() const {
  return firstResponder_;
}

std::string SimView::debugName() const {
  return name_;
}

std::optional<SimView::AnimationRecord> SimView::lastAnimation() const {
  return lastAnimation_;
}

}  // namespace odl
