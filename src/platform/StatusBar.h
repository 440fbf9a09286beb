#pragma once
// The system status bar at the top of the screen: its frame (zero height when the device
// has none or it is hidden), hidden state and text style, the top safe-area inset of
// views under it, and taps on it. On an emulated phone it is a strip drawn over the top
// of the window; on a plain desktop it has height 0 and draws nothing.

#include <functional>

#include "platform/Geometry.h"

namespace odl {

// Text styles: dark text (default) and light text.
inline constexpr int StatusBarStyleDefault = 0;
inline constexpr int StatusBarStyleLightContent = 1;

class StatusBar {
 public:
  virtual ~StatusBar() = default;

  // The strip in window coordinates; height 0 while hidden or on a device without one.
  virtual Rect frame() const = 0;
  virtual bool isHidden() const = 0;
  virtual void setHidden(bool hidden) = 0;
  virtual int style() const = 0;
  virtual void setStyle(int style) = 0;
  // The top safe-area inset of a full-screen view (0 on a plain desktop).
  virtual double topSafeAreaInset() const = 0;

  // Called with the new hidden state after every change of it (one observer).
  using HiddenObserver = std::function<void(bool hidden)>;
  virtual void setHiddenObserver(HiddenObserver observer) = 0;
  // Called when the user taps the strip (one handler).
  using TapHandler = std::function<void()>;
  virtual void setTapHandler(TapHandler handler) = 0;
};

}  // namespace odl
