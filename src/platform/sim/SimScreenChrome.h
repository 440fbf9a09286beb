#pragma once
// Simulated screen chrome: a status bar, an on-screen keyboard and toast boxes that record
// what is asked of them and let a test play what a person does (tap the status bar, focus
// an editable element, tap a toast). With a device profile they behave as on that phone;
// without one, as on a desktop (status bar of height 0, no keyboard reports).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceProfile.h"
#include "platform/KeyboardPanel.h"
#include "platform/StatusBar.h"
#include "platform/ToastOverlay.h"
#include "platform/sim/SimPlatform.h"

namespace odl {

class SimStatusBar : public StatusBar {
 public:
  // `height` 0: a device without a status bar.
  SimStatusBar(double width, double height, double topInset)
      : width_(width), height_(height), topInset_(topInset) {}

  Rect frame() const override { return {0, 0, width_, hidden_ ? 0 : height_}; }
  bool isHidden() const override { return hidden_; }
  void setHidden(bool hidden) override;
  int style() const override { return style_; }
  void setStyle(int style) override { style_ = style; }
  double topSafeAreaInset() const override { return topInset_; }
  void setHiddenObserver(HiddenObserver observer) override { observer_ = std::move(observer); }
  void setTapHandler(TapHandler handler) override { tap_ = std::move(handler); }

  // Test controls.
  void tap();
  void setTopSafeAreaInset(double inset) { topInset_ = inset; }
  void setHeight(double height) { height_ = height; }

 private:
  double width_, height_, topInset_;
  bool hidden_ = false;
  int style_ = StatusBarStyleDefault;
  HiddenObserver observer_;
  TapHandler tap_;
};

class SimKeyboardPanel : public KeyboardPanel {
 public:
  // Without a profile no keyboard comes up.
  explicit SimKeyboardPanel(std::optional<DeviceProfile> profile) : profile_(std::move(profile)) {}

  void setObserver(Observer observer) override { observer_ = std::move(observer); }
  bool isAccessoryBarHidden() const override { return accessoryHidden_; }
  void setAccessoryBarHidden(bool hidden) override { accessoryHidden_ = hidden; }
  void endEditing(WebView& webView) override;
  void setScrollFrozen(WebView& webView, bool frozen) override;

  // Test controls: an editable element of the page takes or loses the focus.
  void focusEditable();
  void blurEditable();
  // Overrides the keyboard height of the profile (e.g. a fractional one).
  void setKeyboardHeight(double height) { keyboardHeight_ = height; }
  bool isShown() const { return shown_; }
  int endEditingCount() const { return endEditing_; }
  bool isScrollFrozen() const { return scrollFrozen_; }

 private:
  std::optional<DeviceProfile> profile_;
  std::optional<double> keyboardHeight_;
  Observer observer_;
  bool accessoryHidden_ = false;
  bool shown_ = false;
  bool scrollFrozen_ = false;
  int endEditing_ = 0;
};

class SimToastOverlay : public ToastOverlay {
 public:
  // Text of n characters at size s is n × s/2 wide and, wrapped, 1.2 × s per line.
  Size measureText(const std::string& text, double fontSize, Size maximum) const override;
  std::shared_ptr<View> createToastView(const ToastLook& look,
                                        std::function<void()> onTap) override;

  struct Made {
    std::weak_ptr<View> view;
    ToastLook look;
    std::function<void()> onTap;
  };
  const std::vector<Made>& made() const { return made_; }
  // Taps the box (nothing when it was never made here).
  void tap(const View& view) const;

 private:
  std::vector<Made> made_;
};

struct SimScreenChrome {
  std::shared_ptr<SimStatusBar> statusBar;
  std::shared_ptr<SimKeyboardPanel> keyboard;
  std::shared_ptr<SimToastOverlay> toasts;
};

// Provides the three services on `sim`; with a profile, also the phone emulation and the
// phone's screen bounds.
SimScreenChrome installSimScreenChrome(SimPlatform& sim,
                                       const std::optional<DeviceProfile>& profile);

}  // namespace odl
