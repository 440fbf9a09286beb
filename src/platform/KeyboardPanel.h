#pragma once
// The on-screen keyboard: it comes up when an editable element of the web view takes the
// focus and goes away when the element loses it. Observers hear both with the keyboard's
// end frame in window coordinates (its height includes the accessory bar above the keys
// unless that bar is hidden). On a plain desktop there is a hardware keyboard: nothing
// comes up and nothing is reported.

#include <functional>

#include "platform/Geometry.h"

namespace odl {

class WebView;

class KeyboardPanel {
 public:
  virtual ~KeyboardPanel() = default;

  struct Observer {
    std::function<void(const Rect& endFrame)> willShow;
    std::function<void()> willHide;
  };
  // One observer; an empty one stops the reports.
  virtual void setObserver(Observer observer) = 0;

  // Whether the bar of form buttons above the keys is shown with the keyboard.
  virtual bool isAccessoryBarHidden() const = 0;
  virtual void setAccessoryBarHidden(bool hidden) = 0;

  // Ends editing in `webView`: the focused editable element loses the focus, which
  // dismisses the keyboard.
  virtual void endEditing(WebView& webView) = 0;
  // Freezes (or releases) scrolling of the page: while frozen, every scroll returns the
  // page to its top left.
  virtual void setScrollFrozen(WebView& webView, bool frozen) = 0;
};

}  // namespace odl
