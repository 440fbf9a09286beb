#include "platform/gtk/Screenshot.h"

#include <gtk/gtk.h>

#include "base/Log.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/GtkBrowserViews.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkViews.h"
#include "platform/gtk/GtkWebView.h"

namespace odl::gtk {
namespace {

constexpr guint kPollIntervalMs = 100;
// The view tree must show the page this many polls in a row.
constexpr int kSettlePolls = 2;
// After the page reports its frames: time for the frame to reach the window.
constexpr guint kFrameDeliveryMs = 300;
// A page that does not answer (blocked by a dialog, say) is pictured after this long.
constexpr guint kPaintWaitLimitMs = 5000;
constexpr const char* kTwoFrames =
    "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "return true;";

bool isVisible(const View& view) {
  return !view.isHidden() && view.alpha() >= 0.01;
}

bool coversArea(const Rect& cover, const Rect& area) {
  return cover.x <= area.x && cover.y <= area.y && cover.x + cover.width >= area.x + area.width &&
         cover.y + cover.height >= area.y + area.height;
}

// Whether a visible sibling in front of `view`, or of one of its ancestors, covers it
// whole. Views being animated count as covering until the animation ends.
bool isCovered(const std::shared_ptr<View>& view) {
  std::shared_ptr<View> current = view;
  Rect area = view->frame();
  while (const auto parent = current->superview()) {
    const auto siblings = parent->subviews();
    bool inFront = false;
    for (const auto& sibling : siblings) {
      if (sibling == current) {
        inFront = true;
        continue;
      }
      if (!inFront || sibling->isHidden()) continue;
      WidgetNode* node = nodeOf(*sibling);
      if (node && node->isAnimating()) return true;
      if (sibling->alpha() >= 0.01 && coversArea(sibling->frame(), area)) return true;
    }
    const Rect parentFrame = parent->frame();
    area.x += parentFrame.x;
    area.y += parentFrame.y;
    current = parent;
  }
  return false;
}

}  // namespace

bool saveWidgetPng(GtkWidget* widget, const std::filesystem::path& file) {
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  GtkNative* native = gtk_widget_get_native(widget);
  if (width <= 0 || height <= 0 || !native) return false;

  auto paintable = GObjectRef<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return false;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &bounds);
  gsk_render_node_unref(node);
  if (!texture) return false;
  const bool saved = gdk_texture_save_to_png(texture, file.c_str());
  g_object_unref(texture);
  return saved;
}

bool mainPageIsShown(GtkPlatform& platform) {
  const auto webView = platform.mainWebView();
  if (!webView || !webView->hasFinishedLoad() || !isVisible(*webView)) return false;
  return !isCovered(webView);
}

ScreenshotWhenShown::ScreenshotWhenShown(GtkPlatform& platform, std::filesystem::path file,
                                         std::function<void(bool)> done)
    : platform_(platform), file_(std::move(file)), done_(std::move(done)) {
  timer_ = SourceId(g_timeout_add(kPollIntervalMs, &ScreenshotWhenShown::poll, this));
}

ScreenshotWhenShown::~ScreenshotWhenShown() = default;

gboolean ScreenshotWhenShown::poll(gpointer self) {
  auto* shot = static_cast<ScreenshotWhenShown*>(self);
  shot->shownPolls_ = mainPageIsShown(shot->platform_) ? shot->shownPolls_ + 1 : 0;
  if (shot->shownPolls_ < kSettlePolls || shot->waitingForPaint_) return G_SOURCE_CONTINUE;
  shot->waitForPaint();
  return G_SOURCE_CONTINUE;
}

// The page has been painted once two animation frames have passed in it; the frame then
// still has to reach this process and the window.
void ScreenshotWhenShown::waitForPaint() {
  const auto webView = platform_.mainWebView();
  if (!webView) return;
  waitingForPaint_ = true;
  webkit_web_view_call_async_javascript_function(
      webView->webKitView(), kTwoFrames, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto alive = takeCallbackData<std::weak_ptr<ScreenshotWhenShown*>>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (const auto shot = alive->lock()) (*shot)->paintReported();
      },
      makeCallbackData<std::weak_ptr<ScreenshotWhenShown*>>(alive_));
  paintDeadline_ =
      SourceId(g_timeout_add(kPaintWaitLimitMs, &ScreenshotWhenShown::onPaintDeadline, this));
}

gboolean ScreenshotWhenShown::onPaintDeadline(gpointer self) {
  auto* shot = static_cast<ScreenshotWhenShown*>(self);
  shot->paintDeadline_.release();
  shot->takeNow();
  return G_SOURCE_REMOVE;
}

void ScreenshotWhenShown::paintReported() {
  paintDeadline_.reset();
  captureDelay_ =
      SourceId(g_timeout_add(kFrameDeliveryMs, &ScreenshotWhenShown::onCaptureDelay, this));
}

gboolean ScreenshotWhenShown::onCaptureDelay(gpointer self) {
  auto* shot = static_cast<ScreenshotWhenShown*>(self);
  shot->captureDelay_.release();
  shot->takeNow();
  return G_SOURCE_REMOVE;
}

void ScreenshotWhenShown::takeNow() {
  if (taken_) return;
  taken_ = true;
  timer_.reset();
  paintDeadline_.reset();
  captureDelay_.reset();
  // What a person sees: the in-app browser's window when it is on screen.
  GtkWindow* window = visibleBrowserWindow();
  if (!window) window = platform_.window();
  GtkWidget* content = window ? gtk_window_get_child(window) : nullptr;
  const bool saved = content && saveWidgetPng(content, file_);
  if (!saved) log("the screenshot could not be written to " + file_.string());
  if (done_) done_(saved);
}

}  // namespace odl::gtk
