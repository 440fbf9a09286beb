#pragma once
// Toast boxes on the desktop: a view whose content is a wrapping, centred label in a
// rounded box with a shadow, styled by CSS of its own; a click on it is a tap. Text is
// measured with Pango in the system font.

#include "platform/ToastOverlay.h"

namespace odl::gtk {

class GtkToastOverlay final : public ToastOverlay {
 public:
  Size measureText(const std::string& text, double fontSize, Size maximum) const override;
  std::shared_ptr<View> createToastView(const ToastLook& look,
                                        std::function<void()> onTap) override;
};

}  // namespace odl::gtk
