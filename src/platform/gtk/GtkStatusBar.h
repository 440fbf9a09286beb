#pragma once
// The status bar of an emulated phone on the desktop: a strip across the top of the window
// with the clock and the network and battery marks, in dark or light text, drawn over the
// application's views (what lies under it shows through). A click on it is a tap. On a
// plain desktop run the bar has height 0 and no widget.

#include <gtk/gtk.h>

#include <optional>

#include "platform/DeviceProfile.h"
#include "platform/StatusBar.h"
#include "platform/gtk/GObjectRef.h"

namespace odl::gtk {

class GtkStatusBar final : public StatusBar {
 public:
  explicit GtkStatusBar(std::optional<DeviceProfile> profile);
  ~GtkStatusBar() override;

  Rect frame() const override;
  bool isHidden() const override { return hidden_; }
  void setHidden(bool hidden) override;
  int style() const override { return style_; }
  void setStyle(int style) override;
  double topSafeAreaInset() const override { return profile_ ? profile_->topSafeAreaInset : 0; }
  void setHiddenObserver(HiddenObserver observer) override { observer_ = std::move(observer); }
  void setTapHandler(TapHandler handler) override { tap_ = std::move(handler); }

  // The strip's widget (null on a plain desktop), for the window's overlay.
  GtkWidget* widget() const { return strip_.get(); }

 private:
  static void onPressed(GtkGestureClick*, int, double, double, gpointer self);
  static gboolean onClockTick(gpointer self);
  void updateClock();

  std::optional<DeviceProfile> profile_;
  bool hidden_ = false;
  int style_ = StatusBarStyleDefault;
  HiddenObserver observer_;
  TapHandler tap_;
  GObjectRef<GtkWidget> strip_;
  GtkWidget* clock_ = nullptr;  // owned by the strip
  SourceId clockTimer_;
};

}  // namespace odl::gtk
