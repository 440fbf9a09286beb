#pragma once
// The web view's frame under the status bar: below the strip without overlay; under it,
// moved by the part of the bar that exceeds the safe-area inset, with overlay.

#include "platform/Geometry.h"

namespace odl {

// `bounds` is the window's rectangle, `statusBarHeight` the bar's height, `topInset` the
// web view's top safe-area inset (taken at single precision).
Rect webViewFrameUnderStatusBar(const Rect& bounds, double statusBarHeight, bool overlays,
                                double topInset);

}  // namespace odl
