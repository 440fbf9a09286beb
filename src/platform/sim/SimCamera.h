#pragma once
// The simulated camera services: an image picker whose picks, cancels and popover
// dismissals a test plays, camera and photo-library authorisation with scripted answers,
// a location source that delivers the fix or failure a test chooses, and an album that
// records what was saved. Every presentation and call is recorded.
// Install with installSimCameraServices(platform).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/CameraAuthorization.h"
#include "platform/ImagePicker.h"
#include "platform/LocationManager.h"
#include "platform/SavedPhotosAlbum.h"

namespace odl {

class Platform;
class SimImagePicker;

class SimPickerPopover : public PickerPopover {
 public:
  explicit SimPickerPopover(std::shared_ptr<ImagePickerController> picker);

  std::shared_ptr<ImagePickerController> contentViewController() const override { return picker_; }
  void setDelegate(std::weak_ptr<PickerPopoverDelegate> delegate) override;
  std::shared_ptr<PickerPopoverDelegate> delegate() const override { return delegate_.lock(); }
  void presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                              unsigned arrowDirections, bool animated) override;
  void dismissPopoverAnimated(bool animated) override;
  bool isPopoverVisible() const override { return visible_; }

  struct Presentation {
    Rect rect;
    std::weak_ptr<View> view;
    unsigned arrowDirections = 0;
    bool animated = false;
  };
  const std::vector<Presentation>& presentations() const { return presentations_; }
  const std::vector<bool>& dismissals() const { return dismissals_; }  // the animated flags
  bool hasDelegate() const { return !delegate_.expired(); }
  // The user taps outside the popover: the delegate is told (the popover stays on screen
  // until the delegate dismisses it).
  void dismissByUser();

 private:
  std::shared_ptr<ImagePickerController> picker_;
  std::weak_ptr<PickerPopoverDelegate> delegate_;
  bool visible_ = false;
  std::vector<Presentation> presentations_;
  std::vector<bool> dismissals_;
};

class SimImagePicker : public ImagePicker {
 public:
  SimImagePicker();

  bool isSourceTypeAvailable(ImagePickerSourceType type) const override;
  std::vector<std::string> availableMediaTypesForSourceType(
      ImagePickerSourceType type) const override;
  bool popoverControllerAvailable() const override { return popoversAvailable_; }
  void presentPicker(const std::shared_ptr<ImagePickerController>& picker, bool animated,
                     ModalPresentationStyle style, std::function<void()> completion) override;
  void dismissPicker(const std::shared_ptr<ImagePickerController>& picker, bool animated,
                     std::function<void()> completion) override;
  std::shared_ptr<PickerPopover> createPopover(
      const std::shared_ptr<ImagePickerController>& picker) override;
  std::optional<Bytes> requestImageDataForAsset(const PhotoAsset& asset) override;

  // ---- Test controls ----
  void setSourceAvailable(ImagePickerSourceType type, bool available);
  void setPopoversAvailable(bool available) { popoversAvailable_ = available; }
  // The full data of a library item (otherwise the platform's PhotoLibrary is asked).
  void setAssetData(const std::string& identifier, Bytes data);

  // The picker shown last (modally or in a popover); nothing before the first one.
  std::shared_ptr<ImagePickerController> currentPicker() const { return current_; }
  std::shared_ptr<SimPickerPopover> currentPopover() const { return currentPopover_; }
  // The user finishes or cancels in the current picker: its delegate is told.
  bool pick(const ImagePickerInfo& info);
  bool cancel();

  struct ModalPresentation {
    std::shared_ptr<ImagePickerController> picker;
    bool animated = false;
    ModalPresentationStyle style = ModalPresentationStyle::FullScreen;
  };
  const std::vector<ModalPresentation>& modalPresentations() const { return modal_; }
  std::size_t dismissCount() const { return dismissals_; }
  bool isPresentingModally() const { return presentingModally_; }
  // The screens the picker's navigation showed, after the delegate adjusted them.
  const std::vector<PickerScreen>& shownScreens() const { return screens_; }
  std::size_t statusBarUpdateCount() const { return *statusBarUpdates_; }

 private:
  void showFirstScreen(const std::shared_ptr<ImagePickerController>& picker);
  friend class SimPickerPopover;

  mutable std::mutex mutex_;
  std::set<ImagePickerSourceType> available_;
  bool popoversAvailable_ = true;
  std::map<std::string, Bytes> assetData_;
  std::shared_ptr<ImagePickerController> current_;
  std::shared_ptr<SimPickerPopover> currentPopover_;
  std::vector<ModalPresentation> modal_;
  std::size_t dismissals_ = 0;
  bool presentingModally_ = false;
  std::vector<PickerScreen> screens_;
  // Shared with the pickers' status-bar hooks, which may outlive this picker service.
  std::shared_ptr<std::size_t> statusBarUpdates_ = std::make_shared<std::size_t>(0);
};

// Camera access: a status, and the answer a request gives while it is not determined.
class SimCaptureDeviceAuthorization : public CaptureDeviceAuthorization {
 public:
  AuthorizationStatus authorizationStatusForVideo() const override;
  void requestAccessForVideo(std::function<void(bool granted)> completion) override;

  void setStatus(AuthorizationStatus status);
  void setRequestAnswer(bool granted);
  std::size_t requestCount() const;

 private:
  mutable std::mutex mutex_;
  AuthorizationStatus status_ = AuthorizationStatus::Authorized;
  bool answer_ = true;
  std::size_t requests_ = 0;
};

class SimPhotoLibraryAuthorization : public PhotoLibraryAuthorization {
 public:
  AuthorizationStatus authorizationStatus() const override;
  void requestAuthorization(std::function<void(AuthorizationStatus)> completion) override;

  void setStatus(AuthorizationStatus status);
  void setRequestAnswer(AuthorizationStatus answer);
  std::size_t requestCount() const;

 private:
  mutable std::mutex mutex_;
  AuthorizationStatus status_ = AuthorizationStatus::Authorized;
  AuthorizationStatus answer_ = AuthorizationStatus::Authorized;
  std::size_t requests_ = 0;
};

class SimLocationManager : public LocationManager {
 public:
  void setDesiredAccuracy(double metres) override { desiredAccuracy_ = metres; }
  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  void requestWhenInUseAuthorization() override { ++authorizationRequests_; }
  void startUpdatingLocation() override { updating_ = true; }
  void stopUpdatingLocation() override { updating_ = false; }

  double desiredAccuracy() const { return desiredAccuracy_; }
  std::size_t authorizationRequests() const { return authorizationRequests_; }
  bool isUpdating() const { return updating_; }
  // Delivers a fix or a failure to the delegate (main thread).
  void deliver(const Location& location);
  void fail(const std::string& message);

 private:
  double desiredAccuracy_ = kCLLocationAccuracyBest;
  std::weak_ptr<LocationManagerDelegate> delegate_;
  std::size_t authorizationRequests_ = 0;
  bool updating_ = false;
};

class SimLocationService : public LocationService {
 public:
  std::shared_ptr<LocationManager> createLocationManager() override;
  // Every manager created so far, oldest first.
  const std::vector<std::shared_ptr<SimLocationManager>>& managers() const { return managers_; }
  // The newest manager that is updating; nothing when none is.
  std::shared_ptr<SimLocationManager> updatingManager() const;

 private:
  std::vector<std::shared_ptr<SimLocationManager>> managers_;
};

class SimSavedPhotosAlbum : public SavedPhotosAlbum {
 public:
  struct Saved {
    Bytes encoded;
    std::string extension;
  };
  void saveImage(const Bytes& encoded, const std::string& extension) override;
  std::vector<Saved> saved() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Saved> saved_;
};

struct SimCameraServices {
  std::shared_ptr<SimImagePicker> picker;
  std::shared_ptr<SimCaptureDeviceAuthorization> cameraAuthorization;
  std::shared_ptr<SimPhotoLibraryAuthorization> libraryAuthorization;
  std::shared_ptr<SimLocationService> location;
  std::shared_ptr<SimSavedPhotosAlbum> album;
};

// Creates the simulated camera services and provides them on `platform`. Every source is
// available, every permission granted, and the location source present.
SimCameraServices installSimCameraServices(Platform& platform);

}  // namespace odl
