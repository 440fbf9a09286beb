#pragma once
// The platform image picker: takes a picture with a camera or chooses a picture or movie
// from the photo library or the saved-photos album, shown modally over the application or,
// on a tablet, in a popover. Typed service: platform().provide<ImagePicker>(...) /
// platform().service<ImagePicker>().
//
// The picker itself (ImagePickerController) is a plain object the caller configures and
// may subclass; the service presents it, runs the choice, and reports to the picker's
// delegate on the main thread. Pictures arrive encoded (JPEG or PNG bytes), movies as file
// URLs.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Value.h"
#include "platform/Geometry.h"
#include "platform/PhotoLibrary.h"
#include "platform/View.h"

namespace odl {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class ImagePickerCameraDevice { Rear = 0, Front = 1 };
enum class ModalPresentationStyle {
  FullScreen = 0,
  PageSheet = 1,
  FormSheet = 2,
  CurrentContext = 3
};

// Uniform type identifiers of the two media kinds.
inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeMovie = "public.movie";

// Permitted popover arrow directions (a bit set).
enum PopoverArrowDirection : unsigned {
  PopoverArrowDirectionUp = 1,
  PopoverArrowDirectionDown = 2,
  PopoverArrowDirectionLeft = 4,
  PopoverArrowDirectionRight = 8,
  PopoverArrowDirectionAny = 15,
};

// What a finished pick delivers (the media information dictionary).
struct ImagePickerInfo {
  std::string mediaType;                // kUTTypeImage or kUTTypeMovie
  std::optional<Bytes> originalImage;   // the picture as chosen or taken (JPEG or PNG)
  std::optional<Bytes> editedImage;     // the user's crop, when editing was allowed and done
  std::optional<std::string> mediaURL;  // a movie's file URL
  std::optional<PhotoAsset> asset;      // the library item a picture came from
  // The camera's metadata for a taken picture: the groups "{Exif}", "{TIFF}", "{GPS}".
  std::optional<Dictionary> mediaMetadata;
};

// One screen the picker's navigation is about to show; the delegate may adjust it.
struct PickerScreen {
  std::string title;
  std::optional<Size> preferredContentSize;
};

class ImagePickerController;

class ImagePickerDelegate {
 public:
  virtual ~ImagePickerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(
      const std::shared_ptr<ImagePickerController>& picker, const ImagePickerInfo& info) = 0;
  virtual void imagePickerControllerDidCancel(
      const std::shared_ptr<ImagePickerController>& picker) = 0;
  // The picker's navigation is about to show `screen`.
  virtual void navigationControllerWillShowViewController(
      const std::shared_ptr<ImagePickerController>& picker, PickerScreen& screen) {
    (void)picker, (void)screen;
  }
};

class ImagePickerController : public std::enable_shared_from_this<ImagePickerController> {
 public:
  virtual ~ImagePickerController() = default;

  ImagePickerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
  const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
  void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
  ImagePickerCameraDevice cameraDevice() const { return cameraDevice_; }
  void setCameraDevice(ImagePickerCameraDevice device) { cameraDevice_ = device; }
  std::shared_ptr<ImagePickerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ImagePickerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Status-bar wishes while the picker is shown, and the hook the presenter calls right
  // before the picker appears.
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual std::shared_ptr<ImagePickerController> childViewControllerForStatusBarHidden() const {
    return nullptr;
  }
  virtual void viewWillAppear(bool animated) { (void)animated; }
  // Asks the presenter to read prefersStatusBarHidden() again.
  void setNeedsStatusBarAppearanceUpdate() {
    if (statusBarAppearanceUpdater_) statusBarAppearanceUpdater_();
  }
  // Set by the presenting service.
  void setStatusBarAppearanceUpdater(std::function<void()> updater) {
    statusBarAppearanceUpdater_ = std::move(updater);
  }

 private:
  std::function<void()> statusBarAppearanceUpdater_;
  ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
  std::vector<std::string> mediaTypes_{kUTTypeImage};
  bool allowsEditing_ = false;
  ImagePickerCameraDevice cameraDevice_ = ImagePickerCameraDevice::Rear;
  std::weak_ptr<ImagePickerDelegate> delegate_;
};

class PickerPopover;

class PickerPopoverDelegate {
 public:
  virtual ~PickerPopoverDelegate() = default;
  // The user dismissed the popover (tapped outside it).
  virtual void popoverControllerDidDismissPopover(
      const std::shared_ptr<PickerPopover>& popover) = 0;
};

// A popover holding a picker (tablets).
class PickerPopover : public std::enable_shared_from_this<PickerPopover> {
 public:
  virtual ~PickerPopover() = default;
  virtual std::shared_ptr<ImagePickerController> contentViewController() const = 0;
  virtual void setDelegate(std::weak_ptr<PickerPopoverDelegate> delegate) = 0;
  virtual std::shared_ptr<PickerPopoverDelegate> delegate() const = 0;
  // Shows the popover pointing at `rect` of `view`, with the permitted arrow directions.
  virtual void presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                                      unsigned arrowDirections, bool animated) = 0;
  virtual void dismissPopoverAnimated(bool animated) = 0;
  virtual bool isPopoverVisible() const = 0;
};

class ImagePicker {
 public:
  virtual ~ImagePicker() = default;

  // Callable from any thread.
  virtual bool isSourceTypeAvailable(ImagePickerSourceType type) const = 0;
  virtual std::vector<std::string> availableMediaTypesForSourceType(
      ImagePickerSourceType type) const = 0;
  // Whether this platform shows pickers in popovers at all.
  virtual bool popoverControllerAvailable() const = 0;

  // Main thread. Presents the picker modally over the application; `completion` (may be
  // empty) runs when it is shown. The picker then reports to its delegate.
  virtual void presentPicker(const std::shared_ptr<ImagePickerController>& picker, bool animated,
                             ModalPresentationStyle style, std::function<void()> completion) = 0;
  // Dismisses a modally presented picker; `completion` (may be empty) runs afterwards.
  virtual void dismissPicker(const std::shared_ptr<ImagePickerController>& picker, bool animated,
                             std::function<void()> completion) = 0;
  // A popover holding the picker; nothing when the platform has no popovers.
  virtual std::shared_ptr<PickerPopover> createPopover(
      const std::shared_ptr<ImagePickerController>& picker) = 0;

  // The full image data of a library item, read synchronously (any thread). Nothing when
  // it cannot be read.
  virtual std::optional<Bytes> requestImageDataForAsset(const PhotoAsset& asset) = 0;
};

}  // namespace odl
