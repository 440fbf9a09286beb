#pragma once
// The camera plugin: takes a picture or a video with the camera, or chooses one from the
// photo library, and answers with a file URL of a copy in the temporary directory or a
// data URL. Asks for camera or library permission first and offers the settings page when
// it is refused; redraws, scales and re-encodes pictures; saves them to the album; tags
// camera pictures with the location; places library pickers in popovers on tablets.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/ODLPlugin.h"
#include "platform/ImagePicker.h"
#include "platform/LocationManager.h"
#include "plugins/camera/CameraImage.h"
#include "plugins/camera/ODLCameraPicker.h"
#include "plugins/camera/ODLPictureOptions.h"

namespace odl {

class ODLCamera : public ODLPlugin,
                  public ImagePickerDelegate,
                  public PickerPopoverDelegate,
                  public LocationManagerDelegate {
 public:
  ODLCamera();

  // Actions.
  void takePicture(const ODLInvokedUrlCommand& command);
  void cleanup(const ODLInvokedUrlCommand& command);
  void repositionPopover(const ODLInvokedUrlCommand& command);

  // Picker, navigation, popover and location callbacks (main thread).
  void imagePickerControllerDidFinishPickingMediaWithInfo(
      const std::shared_ptr<ImagePickerController>& picker, const ImagePickerInfo& info) override;
  // The legacy callback: wraps the picture as the original image and continues as above.
  void imagePickerControllerDidFinishPickingImage(
      const std::shared_ptr<ImagePickerController>& picker, const Bytes& image);
  void imagePickerControllerDidCancel(
      const std::shared_ptr<ImagePickerController>& picker) override;
  void navigationControllerWillShowViewController(
      const std::shared_ptr<ImagePickerController>& picker, PickerScreen& screen) override;
  void popoverControllerDidDismissPopover(const std::shared_ptr<PickerPopover>& popover) override;
  void locationManagerDidUpdateLocations(LocationManager& manager,
                                         const std::vector<Location>& locations) override;
  void locationManagerDidFailWithError(LocationManager& manager, const Error& error) override;

  // The request in progress.
  std::shared_ptr<ODLCameraPicker> pickerController() const;
  void setPickerController(std::shared_ptr<ODLCameraPicker> picker);
  std::optional<Dictionary> metadata() const;
  std::optional<Bytes> data() const;

  // Steps of a request.
  void showCameraPicker(const std::optional<std::string>& callbackId,
                        const ODLPictureOptions& options);
  void displayPopover(const std::optional<Dictionary>& popoverOptions);
  std::optional<CameraImage> retrieveImage(const ImagePickerInfo& info,
                                           const ODLPictureOptions& options) const;
  // Encodes the picture by the options; gathers metadata and may start the location flow.
  std::optional<Bytes> processImage(const CameraImage& image, const ImagePickerInfo& info,
                                    const ODLPictureOptions& options, std::string* outMime);
  // Builds the answer for a picture; `completion` receives it (absent: no answer object)
  // unless the answer waits for a location.
  void resultForImage(const ODLPictureOptions& options, const ImagePickerInfo& info,
                      const std::function<void(const std::optional<ODLPluginResult>&)>& completion);
  ODLPluginResult resultForVideo(const ImagePickerInfo& info);
  void imagePickerControllerReturnImageResult();
  std::optional<Dictionary> getImageMetadataFromAsset(const std::optional<PhotoAsset>& asset) const;

  static std::string getMimeForEncoding(unsigned long encodingType);
  static std::string formatAsDataURI(const Bytes& data, const std::string& mime);
  static std::filesystem::path tempFilePath(const std::string& extension);
  // The JPEG quality (0.0 to 1.0) a picture is encoded at.
  static double jpegQualityFor(const ODLPictureOptions& options);
  // The GPS group for a location fix.
  static Dictionary gpsDictionaryForLocation(const Location& location);

 private:
  void answerPermissionRefused(bool camera, const std::optional<std::string>& callbackId);
  void showPermissionAlert(bool camera, const std::optional<std::string>& callbackId);
  void continueWithPermission(bool granted, bool camera,
                              const std::optional<std::string>& callbackId,
                              const ODLPictureOptions& options);
  void finishPicking(const std::shared_ptr<ODLCameraPicker>& picker, const ImagePickerInfo& info);
  void startLocationFlow();
  void finishRequest();
  std::optional<ODLPluginResult> fileResult(const Bytes& bytes, const std::string& extension);
  std::shared_ptr<ODLCamera> self();

  mutable std::mutex mutex_;
  std::shared_ptr<ODLCameraPicker> pickerController_;
  std::shared_ptr<LocationManager> locationManager_;
  std::optional<Dictionary> metadata_;
  std::optional<Bytes> data_;
  bool awaitingLocation_ = false;
};

}  // namespace odl
