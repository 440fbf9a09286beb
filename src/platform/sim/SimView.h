#pragma once
// A simulated view: records frame, hidden state, opacity, colour and first-responder state,
// keeps its subviews, and animates opacity on the run loop's virtual clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/View.h"

namespace odl {

class SimView : public View {
 public:
  explicit SimView(Rect frame, std::string name = "view");

  Rect frame() const override;
  void setFrame(const Rect& frame) override;
  bool isHidden() const override;
  void setHidden(bool hidden) override;
  double alpha() const override;
  void setAlpha(double alpha) override;
  std::optional<Color> backgroundColor() const override;
  void setBackgroundColor(const Color& color) override;
  void setResizesWithParent(bool resizes) override;
  bool resizesWithParent() const;
  void addSubview(const std::shared_ptr<View>& child) override;
  void removeFromSuperview() override;
  void sendSubviewToBack(const std::shared_ptr<View>& child) override;
  void bringSubviewToFront(const std::shared_ptr<View>& child) override;
  std::vector<std::shared_ptr<View>> subviews() const override;
  std::shared_ptr<View> superview() const override;
  // Runs on the run loop's virtual clock; the alpha reaches `target` when the duration
  // has elapsed (intermediate values are linear). The last animation is recorded.
  void animateAlpha(double target, std::chrono::milliseconds duration,
                    std::function<void(bool finished)> completion = {}) override;
  void becomeFirstResponder() override;
  bool isFirstResponder() const override;
  std::string debugName() const override;

  struct AnimationRecord {
    double target;
    std::chrono::milliseconds duration;
  };
  std::optional<AnimationRecord> lastAnimation() const;
  bool isAnimating() const { return animating_; }

  // Tree plumbing shared with SimWebView, which keeps its children in an inner SimView but
  // must appear as their superview itself.
  void addSubviewAs(const std::shared_ptr<View>& child, std::weak_ptr<View> parentLink);
  void removeSubview(const View& child);
  void setSuperviewLink(std::weak_ptr<View> parent) { parent_ = std::move(parent); }

 private:
  void finishAnimation(bool finished);
  void layoutResizingChildren();

  // Fields are protected by the main-thread rule: views are used on the main thread only.
  Rect frame_;
  std::string name_;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<Color> background_;
  bool resizes_ = false;
  bool firstResponder_ = false;
  std::vector<std::shared_ptr<View>> children_;
  std::weak_ptr<View> parent_;
  std::optional<AnimationRecord> lastAnimation_;
  std::uint64_t animationGeneration_ = 0;
  std::function<void(bool)> pendingCompletion_;
  // The running animation: alpha moves linearly from start to target on the virtual clock.
  bool animating_ = false;
  double animationStartAlpha_ = 1;
  double animationStartTime_ = 0;
  std::uint64_t animationTimer_ = 0;
};

}  // namespace odl
