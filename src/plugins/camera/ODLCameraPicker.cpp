/*
 * Builds the picker for one picture request and refreshes the status bar when that picker appears.
 * The factory keeps a copy of the options on the picker, so they stay with it, and derives the
 * source, editing and media types from that same request.
 */
#include "plugins/camera/ODLCameraPicker.h"

#include "platform/Platform.h"
#include "platform/PostIfAlive.h"

namespace odl {

std::shared_ptr<ODLCameraPicker> ODLCameraPicker::createFromPictureOptions(
    const ODLPictureOptions& pictureOptions) {
  auto picker = std::make_shared<ODLCameraPicker>();
  picker->pictureOptions = pictureOptions;
  const auto source = static_cast<ImagePickerSourceType>(pictureOptions.sourceType);
  picker->setSourceType(source);
  picker->setAllowsEditing(pictureOptions.allowsEditing);
  // The camera takes images only, whatever the request says: mediaType 1 (video) with the camera
  // source still yields kUTTypeImage.
  if (source == ImagePickerSourceType::Camera) {
    picker->setMediaTypes({kUTTypeImage});
    picker->setCameraDevice(static_cast<ImagePickerCameraDevice>(pictureOptions.cameraDirection));
  } else if (pictureOptions.mediaType == MediaTypeAll) {
    // Without a picker service the available types can't be asked for, so the picker offers images
    // alone.
    const auto imagePicker = platform().service<ImagePicker>();
    picker->setMediaTypes(imagePicker ? imagePicker->availableMediaTypesForSourceType(source)
                                      : std::vector<std::string>{kUTTypeImage});
  } else if (pictureOptions.mediaType == MediaTypeVideo) {
    picker->setMediaTypes({kUTTypeMovie});
  } else {
    picker->setMediaTypes({kUTTypeImage});
  }
  return picker;
}

void ODLCameraPicker::viewWillAppear(bool animated) {
  // The queued refresh holds the picker weakly, so it doesn't keep a dismissed picker alive.
  const std::weak_ptr<ImagePickerController> weakSelf = weak_from_this();
  postIfAlive(weakSelf, [](const auto& self) { self->setNeedsStatusBarAppearanceUpdate(); });
  ImagePickerController::viewWillAppear(animated);
}

}  // namespace odl
