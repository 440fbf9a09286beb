// Frame arithmetic of the web view under the status bar.

#include "plugins/chrome/StatusBarLayout.h"

namespace odl {

Rect webViewFrameUnderStatusBar(const Rect& bounds, double statusBarHeight, bool overlays,
                                double topInset) {
  Rect frame = bounds;
  const double h = statusBarHeight;
  if (!overlays) {
    frame.y = h;
  } else {
    const float s = static_cast<float>(topInset);
    if (h >= s && s > 0) {
      // A 40-point inset is the in-call bar doubling a 20-point status bar.
      frame.y = s == 40.0f ? 20 : h - s;
    } else {
      frame.y = 0;
    }
  }
  frame.height -= frame.y;
  return frame;
}

}  // namespace odl
