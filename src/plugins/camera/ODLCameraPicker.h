#pragma once
// The picker the camera plugin shows: the platform picker plus the request it serves.

#include <memory>
#include <optional>
#include <string>

#include "platform/ImagePicker.h"
#include "platform/View.h"
#include "plugins/camera/ODLPictureOptions.h"

namespace odl {

class ODLCameraPicker : public ImagePickerController {
 public:
  // A picker configured from the request's options (source, editing, media types, camera).
  static std::shared_ptr<ODLCameraPicker> createFromPictureOptions(
      const ODLPictureOptions& pictureOptions);

  ODLPictureOptions pictureOptions;
  std::optional<std::string> callbackId;
  std::shared_ptr<PickerPopover> pickerPopoverController;
  std::shared_ptr<View> webView;

  // The picker always hides the status bar.
  bool prefersStatusBarHidden() const override { return true; }
  std::shared_ptr<ImagePickerController> childViewControllerForStatusBarHidden() const override {
    return nullptr;
  }
  // Asks for a status-bar refresh on the next run-loop turn, then appears.
  void viewWillAppear(bool animated) override;
};

}  // namespace odl
