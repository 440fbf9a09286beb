#include "platform/gtk/GtkViews.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/Log.h"
#include "platform/Platform.h"

namespace odl::gtk {
namespace {

constexpr const char* kNodeKey = "odl-widget-node";
constexpr double kHitTestMinimumAlpha = 0.01;
constexpr guint kAnimationIntervalMs = 16;

WidgetNode* nodeOfWidget(GtkWidget* widget) {
  return static_cast<WidgetNode*>(g_object_get_data(G_OBJECT(widget), kNodeKey));
}

int toPixels(double points) {
  return static_cast<int>(std::lround(points));
}

// Views size themselves only through frames: a view asks for nothing, and its natural
// size is its frame, so the window can shrink below any frame.
void measureFrameView(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                      int* natural, int*, int*) {
  *minimum = 0;
  const WidgetNode* node = nodeOfWidget(widget);
  if (!node) {
    *natural = 0;
    return;
  }
  const Rect frame = node->frame();
  *natural =
      std::max(0, toPixels(orientation == GTK_ORIENTATION_HORIZONTAL ? frame.width : frame.height));
}

void allocateChild(GtkWidget* child, int x, int y, int width, int height) {
  int ignoredMin = 0, ignoredNat = 0;
  // GTK expects every allocation to follow a measurement.
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &ignoredMin, &ignoredNat, nullptr,
                     nullptr);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &ignoredMin, &ignoredNat, nullptr,
                     nullptr);
  GtkAllocation allocation{x, y, std::max(0, width), std::max(0, height)};
  gtk_widget_size_allocate(child, &allocation, -1);
}

// Places each child by its frame; the content widget and children that resize with their
// parent fill the view.
void allocateFrameView(GtkWidget* widget, int width, int height, int) {
  if (WidgetNode* node = nodeOfWidget(widget); node && !node->superview()) {
    node->adoptAllocatedSize(width, height);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (!gtk_widget_should_layout(child)) continue;
    const WidgetNode* childNode = nodeOfWidget(child);
    if (!childNode) {
      allocateChild(child, 0, 0, width, height);
      continue;
    }
    const Rect frame = childNode->frame();
    allocateChild(child, toPixels(frame.x), toPixels(frame.y), toPixels(frame.width),
                  toPixels(frame.height));
  }
}

GtkSizeRequestMode constantSize(GtkWidget*) {
  return GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

std::string nextCssClass() {
  static std::atomic<unsigned> counter{0};
  return "odl-view-" + std::to_string(++counter);
}

int colorByte(double component) {
  return std::clamp(static_cast<int>(std::lround(component * 255)), 0, 255);
}

void unparentFromAnything(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (!parent) return;
  if (GTK_IS_WINDOW(parent)) {
    gtk_window_set_child(GTK_WINDOW(parent), nullptr);
  } else {
    gtk_widget_unparent(widget);
  }
}

}  // namespace

WidgetNode* nodeOf(View& view) {
  auto* base = dynamic_cast<GtkViewBase*>(&view);
  return base ? &base->node() : nullptr;
}

WidgetNode::WidgetNode(Rect frame, std::string name, GtkWidget* content)
    : container_(GObjectRef<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      content_(content),
      name_(std::move(name)),
      cssClass_(nextCssClass()),
      frame_(frame) {
  GtkWidget* box = container_.get();
  gtk_widget_set_layout_manager(
      box, gtk_custom_layout_new(&constantSize, &measureFrameView, &allocateFrameView));
  g_object_set_data(G_OBJECT(box), kNodeKey, this);
  gtk_widget_add_css_class(box, cssClass_.c_str());
  if (content_) gtk_widget_insert_after(content_, box, nullptr);
}

WidgetNode::~WidgetNode() {
  animation_.reset();
  GtkWidget* box = container_.get();
  for (const auto& child : children_) {
    if (WidgetNode* childNode = nodeOf(*child)) {
      childNode->parent_.reset();
      unparentFromAnything(childNode->widget());
    }
  }
  children_.clear();
  g_object_set_data(G_OBJECT(box), kNodeKey, nullptr);
  unparentFromAnything(box);
  if (css_) {
    if (GdkDisplay* display = gdk_display_get_default()) {
      gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(css_.get()));
    }
  }
}

void WidgetNode::setFrame(const Rect& frame) {
  const bool resized = frame.width != frame_.width || frame.height != frame_.height;
  frame_ = frame;
  if (resized) layoutResizingChildren();
  if (GtkWidget* parent = gtk_widget_get_parent(widget())) gtk_widget_queue_allocate(parent);
  gtk_widget_queue_resize(widget());
}

void WidgetNode::adoptAllocatedSize(int width, int height) {
  if (toPixels(frame_.width) == width && toPixels(frame_.height) == height) return;
  frame_.width = width;
  frame_.height = height;
  layoutResizingChildren();
  if (resizeListener_) resizeListener_(Size{frame_.width, frame_.height});
}

void WidgetNode::layoutResizingChildren() {
  const auto children = children_;  // a child's setFrame may change the tree
  for (const auto& child : children) {
    WidgetNode* childNode = child ? nodeOf(*child) : nullptr;
    if (childNode && childNode->resizes_) child->setFrame({0, 0, frame_.width, frame_.height});
  }
}

void WidgetNode::setHidden(bool hidden) {
  hidden_ = hidden;
  if (content_) {
    // A hidden web view is neither drawn nor reachable, but keeps its size: its page lays
    // out at the view's size before it is shown (a launch view covers it meanwhile).
    gtk_widget_set_child_visible(widget(), !hidden);
    return;
  }
  gtk_widget_set_visible(widget(), !hidden);
}

double WidgetNode::alpha() const {
  return animation_ ? gtk_widget_get_opacity(widget()) : alpha_;
}

void WidgetNode::applyOpacity(double opacity) {
  gtk_widget_set_opacity(widget(), std::clamp(opacity, 0.0, 1.0));
  gtk_widget_set_can_target(widget(), opacity >= kHitTestMinimumAlpha);
}

void WidgetNode::setAlpha(double alpha) {
  // Setting the opacity directly interrupts a running animation.
  if (animation_) endAnimation(false);
  alpha_ = alpha;
  applyOpacity(alpha);
}

void WidgetNode::setBackgroundColor(const Color& color) {
  background_ = color;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  if (!css_) {
    css_ = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css_.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const std::string rule = strprintf(
      ".%s { background-color: rgba(%d,%d,%d,%.4f); }", cssClass_.c_str(), colorByte(color.red),
      colorByte(color.green), colorByte(color.blue), std::clamp(color.alpha, 0.0, 1.0));
  gtk_css_provider_load_from_data(css_.get(), rule.c_str(), static_cast<gssize>(rule.size()));
}

void WidgetNode::setResizesWithParent(bool resizes) {
  resizes_ = resizes;
  if (!resizes) return;
  if (const auto parent = parent_.lock()) {
    const Rect bounds = parent->bounds();
    if (frame_ != bounds) setFrame(bounds);
  }
}

void WidgetNode::addSubview(const std::shared_ptr<View>& child, std::weak_ptr<View> self) {
  if (!child) return;
  WidgetNode* childNode = nodeOf(*child);
  if (!childNode || childNode == this) {
    if (!childNode) log("addSubview: the view is not a desktop view; ignored");
    return;
  }
  // A view has one superview: adding it here takes it out of its previous one (or moves
  // it to the front when it is already a child of this view).
  if (const auto previous = childNode->parent_.lock()) {
    if (WidgetNode* previousNode = nodeOf(*previous)) previousNode->detachChild(*child);
  }
  unparentFromAnything(childNode->widget());
  children_.push_back(child);
  childNode->parent_ = std::move(self);
  gtk_widget_insert_before(childNode->widget(), widget(), nullptr);
  // A new parent shows a child again: a hidden web view stays hidden.
  if (childNode->hidden_) childNode->setHidden(true);
  if (childNode->resizes_) child->setFrame({0, 0, frame_.width, frame_.height});
  gtk_widget_queue_allocate(widget());
}

void WidgetNode::detachChild(const View& child) {
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [&](const std::shared_ptr<View>& c) { return c.get() == &child; }),
                  children_.end());
}

void WidgetNode::removeFromSuperview() {
  const auto parent = parent_.lock();
  parent_.reset();
  unparentFromAnything(widget());
  if (!parent) return;
  // The parent's list may hold the last reference to this view: keep it alive until the
  // list has been updated.
  if (WidgetNode* parentNode = nodeOf(*parent)) {
    std::vector<std::shared_ptr<View>> keep = parentNode->children_;
    auto& siblings = parentNode->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [&](const std::shared_ptr<View>& c) {
                                    WidgetNode* n = c ? nodeOf(*c) : nullptr;
                                    return n == this;
                                  }),
                   siblings.end());
  }
}

void WidgetNode::sendSubviewToBack(const std::shared_ptr<View>& child) {
  const auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  std::rotate(children_.begin(), it, it + 1);
  // Behind the other subviews, but still in front of the content widget.
  gtk_widget_insert_after(nodeOf(*child)->widget(), widget(), content_);
}

void WidgetNode::bringSubviewToFront(const std::shared_ptr<View>& child) {
  const auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  std::rotate(it, it + 1, children_.end());
  gtk_widget_insert_before(nodeOf(*child)->widget(), widget(), nullptr);
}

void WidgetNode::animateAlpha(double target, std::chrono::milliseconds duration,
                              std::function<void(bool finished)> completion) {
  const double from = alpha();
  if (animation_) endAnimation(false);
  alpha_ = target;
  if (duration.count() <= 0) {
    applyOpacity(target);
    if (completion) platform().runLoop().post([completion] { completion(true); });
    return;
  }
  animation_.emplace(Animation{from, target, g_get_monotonic_time(),
                               static_cast<gint64>(duration.count()) * 1000, std::move(completion),
                               SourceId()});
  animation_->tick =
      SourceId(g_timeout_add(kAnimationIntervalMs, &WidgetNode::animationTick, this));
  applyOpacity(from);
}

gboolean WidgetNode::animationTick(gpointer self) {
  static_cast<WidgetNode*>(self)->stepAnimation();
  return G_SOURCE_CONTINUE;  // endAnimation removes the source
}

void WidgetNode::stepAnimation() {
  if (!animation_) return;
  const double progress =
      std::clamp(static_cast<double>(g_get_monotonic_time() - animation_->startMicros) /
                     static_cast<double>(animation_->durationMicros),
                 0.0, 1.0);
  applyOpacity(animation_->from + (animation_->to - animation_->from) * progress);
  if (progress >= 1.0) endAnimation(true);
}

// Finished: the opacity lands on the target and the completion runs at once. Interrupted:
// the opacity stays where the animation had brought it and the completion runs on a later
// turn (the caller is in the middle of starting something else).
void WidgetNode::endAnimation(bool finished) {
  Animation animation = std::move(*animation_);
  animation_.reset();
  animation.tick.reset();
  if (finished) {
    alpha_ = animation.to;
    applyOpacity(animation.to);
  } else {
    alpha_ = gtk_widget_get_opacity(widget());
  }
  if (!animation.completion) return;
  if (finished) {
    animation.completion(true);
  } else {
    platform().runLoop().post(
        [completion = std::move(animation.completion)] { completion(false); });
  }
}

void WidgetNode::becomeFirstResponder() {
  GtkWidget* target = content_ ? content_ : widget();
  gtk_widget_set_focusable(target, TRUE);
  gtk_widget_grab_focus(target);
}

bool WidgetNode::isFirstResponder() const {
  return gtk_widget_is_focus(content_ ? content_ : widget());
}

}  // namespace odl::gtk
