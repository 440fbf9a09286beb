// Simulated status bar, keyboard and toast boxes.

#include "platform/sim/SimScreenChrome.h"

#include <algorithm>
#include <cmath>

namespace odl {

// Setting the current state again returns early, so the observer hears real changes only. The
// field is updated first, so an observer that reads frame() already gets the new height, 0 when
// hidden.
void SimStatusBar::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (observer_) observer_(hidden);
}

// A hidden bar or one of height 0 has no area to touch, so the tap is dropped.
void SimStatusBar::tap() {
  if (tap_ && height_ > 0 && !hidden_) tap_();
}

void SimKeyboardPanel::focusEditable() {
  if (!profile_ || shown_) return;
  // Set before the observer runs, so a nested focus is ignored and a nested blur still takes
  // effect.
  shown_ = true;
  const double keys = keyboardHeight_.value_or(profile_->keyboardHeight);
  const double height = keys + (accessoryHidden_ ? 0 : profile_->accessoryBarHeight);
  const Size screen = profile_->screen;
  // The panel sits at the bottom edge: with a screen 800 high, keys of 300 and an accessory bar of
  // 44, it starts at y 456 with height 344, or at 500 with height 300 once the bar is hidden.
  if (observer_.willShow) observer_.willShow({0, screen.height - height, screen.width, height});
}

void SimKeyboardPanel::blurEditable() {
  if (!shown_) return;
  shown_ = false;
  if (observer_.willHide) observer_.willHide();
}

// Counts every request, even when no keyboard is up and the blur does nothing.
void SimKeyboardPanel::endEditing(WebView&) {
  ++endEditing_;
  blurEditable();
}

void SimKeyboardPanel::setScrollFrozen(WebView&, bool frozen) {
  scrollFrozen_ = frozen;
}

// For 30 characters at size 20 within 200 by 100, 20 fit per line, giving 2 lines and a box of 200
// by 48. Empty text still takes one line, with width 0.
Size SimToastOverlay::measureText(const std::string& text, double fontSize, Size maximum) const {
  const double charWidth = fontSize / 2;
  const double lineHeight = fontSize * 1.2;
  const double perLine = std::max(1.0, std::floor(maximum.width / charWidth));
  const double count = static_cast<double>(text.size());
  const double lines = std::max(1.0, std::ceil(count / perLine));
  return {std::ceil(std::min(count, perLine) * charWidth),
          std::ceil(std::min(lines * lineHeight, maximum.height))};
}

std::shared_ptr<View> SimToastOverlay::createToastView(const ToastLook& look,
                                                       std::function<void()> onTap) {
  auto view = std::make_shared<SimView>(Rect{}, "toast");
  view->setBackgroundColor(look.background);
  // The list holds the view weakly, so recording a toast does not keep it alive.
  made_.push_back({view, look, std::move(onTap)});
  return view;
}

void SimToastOverlay::tap(const View& view) const {
  for (const auto& made : made_) {
    if (made.view.lock().get() == &view && made.onTap) {
      made.onTap();
      return;
    }
  }
}

SimScreenChrome installSimScreenChrome(SimPlatform& sim,
                                       const std::optional<DeviceProfile>& profile) {
  SimScreenChrome chrome;
  if (profile) {
    sim.simApplication().setScreenBounds({0, 0, profile->screen.width, profile->screen.height});
    sim.provide<PhoneEmulation>(std::make_shared<PhoneEmulation>(PhoneEmulation{*profile}));
    chrome.statusBar = std::make_shared<SimStatusBar>(
        profile->screen.width, profile->statusBarHeight, profile->topSafeAreaInset);
  } else {
    // The width is read once here, so later changes of the screen bounds do not reach this bar.
    chrome.statusBar = std::make_shared<SimStatusBar>(sim.application().screenBounds().width, 0, 0);
  }
  chrome.keyboard = std::make_shared<SimKeyboardPanel>(profile);
  chrome.toasts = std::make_shared<SimToastOverlay>();
  sim.provide<StatusBar>(chrome.statusBar);
  sim.provide<KeyboardPanel>(chrome.keyboard);
  sim.provide<ToastOverlay>(chrome.toasts);
  return chrome;
}

}  // namespace odl
