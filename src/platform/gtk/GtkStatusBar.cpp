/*
 * Keeps the state of an emulated phone's status bar and, when there is a profile, draws it as a
 * strip with a clock and fixed marks. A timer refreshes the clock, and a press runs the tap
 * callback. Without a profile there is no widget or timer, yet the hidden state and style are
 * still recorded and the observer is still told.
 */
#include "platform/gtk/GtkStatusBar.h"

#include <ctime>
#include <string>

#include "platform/gtk/StyleSheet.h"

namespace odl::gtk {
namespace {

constexpr const char* kCss =
    ".odl-status-bar { background: transparent; font-weight: bold; font-size: 15px; }"
    ".odl-status-bar.dark { color: #000000; }"
    ".odl-status-bar.light { color: #ffffff; }";

}  // namespace

GtkStatusBar::GtkStatusBar(std::optional<DeviceProfile> profile) : profile_(std::move(profile)) {
  if (!profile_) return;
  installStyleSheet(kCss);
  GtkWidget* strip = gtk_center_box_new();
  strip_ = GObjectRef<GtkWidget>::retain(strip);
  gtk_widget_add_css_class(strip, "odl-status-bar");
  gtk_widget_add_css_class(strip, "dark");
  gtk_widget_set_size_request(strip, static_cast<int>(profile_->screen.width),
                              static_cast<int>(profile_->statusBarHeight));
  gtk_widget_set_valign(strip, GTK_ALIGN_START);
  gtk_widget_set_halign(strip, GTK_ALIGN_FILL);
  clock_ = gtk_label_new("");
  gtk_widget_set_margin_start(clock_, 28);
  gtk_center_box_set_start_widget(GTK_CENTER_BOX(strip), clock_);
  GtkWidget* marks = gtk_label_new("5G  \u25AE\u25AE\u25AE\u25AF");
  gtk_widget_set_margin_end(marks, 24);
  gtk_center_box_set_end_widget(GTK_CENTER_BOX(strip), marks);
  GtkGesture* click = gtk_gesture_click_new();
  g_signal_connect(click, "pressed", G_CALLBACK(&GtkStatusBar::onPressed), this);
  gtk_widget_add_controller(strip, GTK_EVENT_CONTROLLER(click));
  updateClock();
  clockTimer_ = SourceId(g_timeout_add_seconds(15, &GtkStatusBar::onClockTick, this));
}

GtkStatusBar::~GtkStatusBar() {
  // Stops the ticks first, then takes the strip out of its overlay, which would otherwise keep it
  // alive with a click handler pointing at this object.
  clockTimer_.reset();
  if (GtkWidget* strip = strip_.get()) {
    GtkWidget* parent = gtk_widget_get_parent(strip);
    if (parent && GTK_IS_OVERLAY(parent)) gtk_overlay_remove_overlay(GTK_OVERLAY(parent), strip);
  }
}

Rect GtkStatusBar::frame() const {
  if (!profile_) return {};
  // With a 400-wide screen and a 50-high bar this gives {0, 0, 400, 50}, and {0, 0, 400, 0} while
  // hidden.
  return {0, 0, profile_->screen.width, hidden_ ? 0 : profile_->statusBarHeight};
}

void GtkStatusBar::setHidden(bool hidden) {
  // Repeated values stop here, so the observer hears only changes, and frame() already gives the
  // new height when it runs.
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (strip_) gtk_widget_set_visible(strip_.get(), !hidden);
  if (observer_) observer_(hidden);
}

void GtkStatusBar::setStyle(int style) {
  style_ = style;
  if (!strip_) return;
  // Every style other than light content gets dark text; dropping the opposite class keeps exactly
  // one of the two on the strip.
  const bool light = style == StatusBarStyleLightContent;
  gtk_widget_remove_css_class(strip_.get(), light ? "dark" : "light");
  gtk_widget_add_css_class(strip_.get(), light ? "light" : "dark");
}

void GtkStatusBar::onPressed(GtkGestureClick*, int, double, double, gpointer self) {
  auto* bar = static_cast<GtkStatusBar*>(self);
  if (bar->tap_) bar->tap_();
}

gboolean GtkStatusBar::onClockTick(gpointer self) {
  static_cast<GtkStatusBar*>(self)->updateClock();
  return G_SOURCE_CONTINUE;
}

void GtkStatusBar::updateClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The five characters of a time such as 09:41 and the terminator take 6 of these 16 bytes.
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &local);
  gtk_label_set_text(GTK_LABEL(clock_), text);
}

}  // namespace odl::gtk
