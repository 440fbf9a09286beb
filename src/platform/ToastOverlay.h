#pragma once
// Toast boxes: a rounded, shadowed box holding wrapped text, placed over the application's
// views as a view of its own (frame and opacity are the view's), and text measurement for
// sizing it.

#include <functional>
#include <memory>
#include <string>

#include "platform/Geometry.h"
#include "platform/View.h"

namespace odl {

struct ToastLook {
  std::string message;
  Color background{0, 0, 0, 1};
  Color textColor{1, 1, 1, 1};
  double cornerRadius = 20;
  double horizontalPadding = 16;
  double verticalPadding = 12;
  double textSize = 13;
  // Shadow: always drawn.
  Color shadowColor{0, 0, 0, 1};
  double shadowOpacity = 0.8;
  double shadowRadius = 6;
  Size shadowOffset{4, 4};
};

class ToastOverlay {
 public:
  virtual ~ToastOverlay() = default;

  // The size of `text` in the system font of `fontSize` points, wrapped at word bounds to
  // at most `maximum` (lines beyond the maximum height are cut), each side rounded up to a
  // whole point.
  virtual Size measureText(const std::string& text, double fontSize, Size maximum) const = 0;
  // A box view drawing `look` (text centred within the paddings). `onTap` runs on the main
  // thread when the user taps the box.
  virtual std::shared_ptr<View> createToastView(const ToastLook& look,
                                                std::function<void()> onTap) = 0;
};

}  // namespace odl
