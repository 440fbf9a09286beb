#pragma once
// A rectangular view in a tree of views: frame, hidden state, opacity, background colour,
// and animations of opacity driven by the main run loop. The simulated backend records
// everything; the GTK backend places widgets by these frames.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace odl {

class View : public std::enable_shared_from_this<View> {
 public:
  virtual ~View() = default;

  virtual Rect frame() const = 0;
  virtual void setFrame(const Rect& frame) = 0;
  Rect bounds() const { return {0, 0, frame().width, frame().height}; }

  virtual bool isHidden() const = 0;
  virtual void setHidden(bool hidden) = 0;
  virtual double alpha() const = 0;
  virtual void setAlpha(double alpha) = 0;
  virtual std::optional<Color> backgroundColor() const = 0;
  virtual void setBackgroundColor(const Color& color) = 0;
  // Follow the parent's size in width and height (the parent's bounds become the frame).
  virtual void setResizesWithParent(bool resizes) = 0;

  virtual void addSubview(const std::shared_ptr<View>& child) = 0;
  virtual void removeFromSuperview() = 0;
  virtual void sendSubviewToBack(const std::shared_ptr<View>& child) = 0;
  virtual void bringSubviewToFront(const std::shared_ptr<View>& child) = 0;
  virtual std::vector<std::shared_ptr<View>> subviews() const = 0;
  virtual std::shared_ptr<View> superview() const = 0;

  // Animates the opacity to `target` over `duration`; `completion(finished)` runs on the
  // main thread at the end. A new animation of the same view replaces a running one
  // (the replaced completion runs with finished = false).
  virtual void animateAlpha(double target, std::chrono::milliseconds duration,
                            std::function<void(bool finished)> completion = {}) = 0;
  virtual void becomeFirstResponder() = 0;
  virtual bool isFirstResponder() const = 0;

  // A short name for diagnostics and tests ("view", "webview", "launch"...).
  virtual std::string debugName() const = 0;
};

}  // namespace odl
