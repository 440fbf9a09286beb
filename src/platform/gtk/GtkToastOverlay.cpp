/*
 * Measures toast text and builds the views that show it. The measuring runs Pango alone, with no
 * widget, so the size can be known before a view exists. The view is a GTK label that gets its
 * look from one CSS rule, written from the ToastLook and registered for the whole display while
 * the view lives. Both sides break lines between words or, if need be, inside them.
 */
#include "platform/gtk/GtkToastOverlay.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/Log.h"
#include "platform/gtk/GtkViews.h"

namespace odl::gtk {
namespace {

// Clamps before scaling, so a component outside 0 to 1 still gives a valid byte: 0.5 becomes 128,
// 1.2 becomes 255.
int byteOf(double component) {
  return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}

std::string cssColor(const Color& color, double alpha) {
  return strprintf("rgba(%d,%d,%d,%.3f)", byteOf(color.red), byteOf(color.green),
                   byteOf(color.blue), std::clamp(alpha, 0.0, 1.0));
}

// The toast view: the label fills the box; the CSS rule of this box's own class draws it.
class GtkToastView final : public WidgetView<View> {
 public:
  GtkToastView(GtkWidget* label, const ToastLook& look, std::function<void()> onTap)
      : WidgetView(Rect{}, "toast", label), onTap_(std::move(onTap)) {
    static std::atomic<int> counter{0};
    // The provider below applies to the whole display, so each toast needs a class name that no
    // other toast has, or their rules would restyle each other.
    const std::string cssClass = "odl-toast-" + std::to_string(++counter);
    gtk_widget_add_css_class(label, cssClass.c_str());
    const std::string rule = strprintf(
        ".%s { background-color: %s; color: %s; border-radius: %.1fpx; font-size: %.1fpx;"
        " padding: %.1fpx %.1fpx; box-shadow: %.1fpx %.1fpx %.1fpx %s; }",
        cssClass.c_str(), cssColor(look.background, look.background.alpha).c_str(),
        cssColor(look.textColor, look.textColor.alpha).c_str(), look.cornerRadius, look.textSize,
        look.verticalPadding, look.horizontalPadding, look.shadowOffset.width,
        look.shadowOffset.height, look.shadowRadius,
        cssColor(look.shadowColor, look.shadowOpacity).c_str());
    css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css_, rule.c_str(), -1);
    if (GdkDisplay* display = gdk_display_get_default()) {
      gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css_),
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    GtkGesture* click = gtk_gesture_click_new();
    // The handler gets the raw view pointer; the gesture itself belongs to the label once it is
    // added as a controller.
    g_signal_connect(click, "released", G_CALLBACK(&GtkToastView::onReleased), this);
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(click));
  }
  ~GtkToastView() override {
    // Without this the display would keep the rule, and its own reference to the provider, after
    // the toast is gone.
    if (GdkDisplay* display = gdk_display_get_default()) {
      gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(css_));
    }
    g_object_unref(css_);
  }

 private:
  static void onReleased(GtkGestureClick*, int, double, double, gpointer self) {
    auto* view = static_cast<GtkToastView*>(self);
    if (view->onTap_) view->onTap_();
  }
  std::function<void()> onTap_;
  GtkCssProvider* css_ = nullptr;
};

}  // namespace

Size GtkToastOverlay::measureText(const std::string& text, double fontSize, Size maximum) const {
  PangoFontMap* fontMap = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(fontMap);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  // An absolute size is in device units rather than points, so the font resolution does not scale
  // it, in line with the px size in the toast's CSS.
  pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // Pango counts in units of 1/1024 pixel: a maximum width of 200 becomes 204800.
  pango_layout_set_width(layout, static_cast<int>(maximum.width * PANGO_SCALE));
  pango_layout_set_text(layout, text.c_str(), -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  // Covers the text alone, without the look's padding. Text that wraps to 180 by 60 under a
  // maximum of 200 by 40 gives 180 by 40.
  return {std::ceil(std::min<double>(width, maximum.width)),
          std::ceil(std::min<double>(height, maximum.height))};
}

std::shared_ptr<View> GtkToastOverlay::createToastView(const ToastLook& look,
                                                       std::function<void()> onTap) {
  GtkWidget* label = gtk_label_new(look.message.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  // Justification centres the lines against each other; xalign below centres the text block within
  // the label.
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_xalign(GTK_LABEL(label), 0.5);
  return std::make_shared<GtkToastView>(label, look, std::move(onTap));
}

}  // namespace odl::gtk
