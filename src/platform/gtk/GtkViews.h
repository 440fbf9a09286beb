#pragma once
// Views on GTK: each view is a container widget whose children are placed by their frames
// (a custom layout manager), so the view tree maps one to one onto the widget tree.
// Hidden maps to visibility, alpha to opacity (a view below 0.01 lets clicks through, as
// a nearly transparent view does on a phone), the background colour to a CSS rule of the
// view's own class. `WidgetNode` holds that state; `WidgetView<Base>` implements the View
// operations over it for plain views and web views alike.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/View.h"
#include "platform/WebView.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class WidgetNode;

// Implemented by every GTK-backed view, so that a parent finds its child's widget.
class GtkViewBase {
 public:
  virtual ~GtkViewBase() = default;
  virtual WidgetNode& node() = 0;
  virtual const WidgetNode& node() const = 0;
};

WidgetNode* nodeOf(View& view);

class WidgetNode {
 public:
  // `content`, when given, is an inner widget that always fills the view below its
  // subviews (the web engine's widget of a web view).
  WidgetNode(Rect frame, std::string name, GtkWidget* content = nullptr);
  ~WidgetNode();
  WidgetNode(const WidgetNode&) = delete;
  WidgetNode& operator=(const WidgetNode&) = delete;

  GtkWidget* widget() const { return container_.get(); }
  GtkWidget* content() const { return content_; }
  const std::string& name() const { return name_; }

  Rect frame() const { return frame_; }
  void setFrame(const Rect& frame);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  double alpha() const;
  void setAlpha(double alpha);
  std::optional<Color> backgroundColor() const { return background_; }
  void setBackgroundColor(const Color& color);
  bool resizesWithParent() const { return resizes_; }
  void setResizesWithParent(bool resizes);

  void addSubview(const std::shared_ptr<View>& child, std::weak_ptr<View> self);
  void removeFromSuperview();
  void sendSubviewToBack(const std::shared_ptr<View>& child);
  void bringSubviewToFront(const std::shared_ptr<View>& child);
  std::vector<std::shared_ptr<View>> subviews() const { return children_; }
  std::shared_ptr<View> superview() const { return parent_.lock(); }

  void animateAlpha(double target, std::chrono::milliseconds duration,
                    std::function<void(bool finished)> completion);
  bool isAnimating() const { return animation_.has_value(); }
  void becomeFirstResponder();
  bool isFirstResponder() const;

  // The size the window gave the root view (no superview): its frame follows, and the
  // resize listener hears of a new size.
  void adoptAllocatedSize(int width, int height);
  void setResizeListener(std::function<void(const Size&)> listener) {
    resizeListener_ = std::move(listener);
  }

 private:
  struct Animation {
    double from, to;
    gint64 startMicros;
    gint64 durationMicros;
    std::function<void(bool)> completion;
    SourceId tick;
  };
  static gboolean animationTick(gpointer self);
  void stepAnimation();
  void endAnimation(bool finished);
  void applyOpacity(double opacity);
  void detachChild(const View& child);
  void layoutResizingChildren();

  GObjectRef<GtkWidget> container_;
  GtkWidget* content_ = nullptr;  // owned by the container
  std::string name_;
  std::string cssClass_;
  GObjectRef<GtkCssProvider> css_;
  Rect frame_;
  bool hidden_ = false;
  double alpha_ = 1;
  bool resizes_ = false;
  std::function<void(const Size&)> resizeListener_;
  std::optional<Color> background_;
  std::vector<std::shared_ptr<View>> children_;
  std::weak_ptr<View> parent_;
  std::optional<Animation> animation_;
};

// The View operations over a WidgetNode, for Base = View or WebView.
template <class Base>
class WidgetView : public Base, public GtkViewBase {
 public:
  WidgetNode& node() override { return node_; }
  const WidgetNode& node() const override { return node_; }

  Rect frame() const override { return node_.frame(); }
  void setFrame(const Rect& frame) override { node_.setFrame(frame); }
  bool isHidden() const override { return node_.isHidden(); }
  void setHidden(bool hidden) override { node_.setHidden(hidden); }
  double alpha() const override { return node_.alpha(); }
  void setAlpha(double alpha) override { node_.setAlpha(alpha); }
  std::optional<Color> backgroundColor() const override { return node_.backgroundColor(); }
  void setBackgroundColor(const Color& color) override { node_.setBackgroundColor(color); }
  void setResizesWithParent(bool resizes) override { node_.setResizesWithParent(resizes); }
  void addSubview(const std::shared_ptr<View>& child) override {
    node_.addSubview(child, this->weak_from_this());
  }
  void removeFromSuperview() override { node_.removeFromSuperview(); }
  void sendSubviewToBack(const std::shared_ptr<View>& child) override {
    node_.sendSubviewToBack(child);
  }
  void bringSubviewToFront(const std::shared_ptr<View>& child) override {
    node_.bringSubviewToFront(child);
  }
  std::vector<std::shared_ptr<View>> subviews() const override { return node_.subviews(); }
  std::shared_ptr<View> superview() const override { return node_.superview(); }
  void animateAlpha(double target, std::chrono::milliseconds duration,
                    std::function<void(bool finished)> completion = {}) override {
    node_.animateAlpha(target, duration, std::move(completion));
  }
  void becomeFirstResponder() override { node_.becomeFirstResponder(); }
  bool isFirstResponder() const override { return node_.isFirstResponder(); }
  std::string debugName() const override { return node_.name(); }

 protected:
  template <class... Args>
  explicit WidgetView(Args&&... args) : node_(std::forward<Args>(args)...) {}
  WidgetNode node_;
};

class GtkView final : public WidgetView<View> {
 public:
  explicit GtkView(Rect frame, std::string name = "view") : WidgetView(frame, std::move(name)) {}
};

}  // namespace odl::gtk
