/*
 * Plays the camera, photo-library and location services from state that a test sets, and records
 * what the application asks of them. A picker shown modally or in a popover becomes the current
 * one, and pick and cancel go to that picker's delegate. Authorisation requests settle an
 * undetermined status once and answer before they return, whereas picker completions wait for a
 * later run-loop turn. A mutex guards the source, asset, authorisation and album data, but the
 * presentation and location state has none and belongs to one thread.
 */
#include "platform/sim/SimCamera.h"

#include "platform/PhotoLibrary.h"
#include "platform/Platform.h"

namespace odl {

// ---- Popover ----

SimPickerPopover::SimPickerPopover(std::shared_ptr<ImagePickerController> picker)
    : picker_(std::move(picker)) {}

void SimPickerPopover::setDelegate(std::weak_ptr<PickerPopoverDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void SimPickerPopover::presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                                              unsigned arrowDirections, bool animated) {
  presentations_.push_back(Presentation{rect, view, arrowDirections, animated});
  visible_ = true;
}

void SimPickerPopover::dismissPopoverAnimated(bool animated) {
  dismissals_.push_back(animated);
  visible_ = false;
}

// With a delegate, visible_ is left alone until the delegate calls dismissPopoverAnimated. Without
// one the popover hides itself, and dismissals_ gets no entry because the application asked for
// nothing. shared_from_this needs the popover to be owned by a shared_ptr, as createPopover
// arranges.
void SimPickerPopover::dismissByUser() {
  if (const auto delegate = delegate_.lock()) {
    delegate->popoverControllerDidDismissPopover(
        std::static_pointer_cast<PickerPopover>(shared_from_this()));
  } else {
    visible_ = false;
  }
}

// ---- Picker ----

SimImagePicker::SimImagePicker()
    : available_{ImagePickerSourceType::PhotoLibrary, ImagePickerSourceType::Camera,
                 ImagePickerSourceType::SavedPhotosAlbum} {}

bool SimImagePicker::isSourceTypeAvailable(ImagePickerSourceType type) const {
  std::lock_guard lock(mutex_);
  return available_.count(type) != 0;
}

std::vector<std::string> SimImagePicker::availableMediaTypesForSourceType(
    ImagePickerSourceType type) const {
  // isSourceTypeAvailable takes mutex_ itself. Locking it here as well would deadlock, since
  // std::mutex is not recursive.
  if (!isSourceTypeAvailable(type)) return {};
  return {kUTTypeImage, kUTTypeMovie};
}

void SimImagePicker::setSourceAvailable(ImagePickerSourceType type, bool available) {
  std::lock_guard lock(mutex_);
  if (available) {
    available_.insert(type);
  } else {
    available_.erase(type);
  }
}

void SimImagePicker::setAssetData(const std::string& identifier, Bytes data) {
  std::lock_guard lock(mutex_);
  assetData_[identifier] = std::move(data);
}

// Data set by setAssetData wins over the library, even when it is empty. The lock covers just the
// map lookup, so the library read runs without it. With neither set data nor a library the result
// is nullopt.
std::optional<Bytes> SimImagePicker::requestImageDataForAsset(const PhotoAsset& asset) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = assetData_.find(asset.identifier); it != assetData_.end()) {
      return it->second;
    }
  }
  const auto library = platform().service<PhotoLibrary>();
  if (!library) return std::nullopt;
  return library->readBytes(asset, 0, asset.size).toOptional();
}

void SimImagePicker::showFirstScreen(const std::shared_ptr<ImagePickerController>& picker) {
  // The hook holds the counter weakly, so a picker that outlives this service can still call it,
  // with no effect. It is installed before viewWillAppear so that an update made during that call
  // is counted.
  const std::weak_ptr<std::size_t> counter = statusBarUpdates_;
  picker->setStatusBarAppearanceUpdater([counter] {
    if (const auto count = counter.lock()) ++*count;
  });
  picker->viewWillAppear(true);
  PickerScreen screen;
  screen.title = picker->sourceType() == ImagePickerSourceType::Camera ? "" : "Photos";
  if (const auto delegate = picker->delegate()) {
    delegate->navigationControllerWillShowViewController(picker, screen);
  }
  // Stored after the delegate call, so the record has the title as the delegate left it.
  screens_.push_back(screen);
}

void SimImagePicker::presentPicker(const std::shared_ptr<ImagePickerController>& picker,
                                   bool animated, ModalPresentationStyle style,
                                   std::function<void()> completion) {
  // All state is set before showFirstScreen, because the delegate runs inside it and may call
  // back. If it dismissed the picker there, setting presentingModally_ afterwards would wrongly
  // mark it as presented again.
  modal_.push_back(ModalPresentation{picker, animated, style});
  current_ = picker;
  currentPopover_.reset();
  presentingModally_ = true;
  showFirstScreen(picker);
  // The presentation completes on a later turn, as an animated presentation does.
  if (completion) platform().runLoop().post(std::move(completion));
}

// Each call is counted, but the presentation state changes just for the current picker: if A was
// shown and then B, dismissing A raises the count and leaves B on screen. current_ is kept, so
// currentPicker still returns the picker shown last.
void SimImagePicker::dismissPicker(const std::shared_ptr<ImagePickerController>& picker,
                                   bool animated, std::function<void()> completion) {
  (void)animated;
  ++dismissals_;
  if (picker == current_) {
    presentingModally_ = false;
    if (currentPopover_ && currentPopover_->isPopoverVisible()) {
      currentPopover_->dismissPopoverAnimated(animated);
    }
  }
  if (completion) platform().runLoop().post(std::move(completion));
}

// Returns null, with the current picker unchanged, when popovers are switched off. Otherwise the
// first screen is shown and recorded now, although the popover itself stays invisible until
// presentPopoverFromRect.
std::shared_ptr<PickerPopover> SimImagePicker::createPopover(
    const std::shared_ptr<ImagePickerController>& picker) {
  if (!popoversAvailable_) return nullptr;
  currentPopover_ = std::make_shared<SimPickerPopover>(picker);
  current_ = picker;
  showFirstScreen(picker);
  return currentPopover_;
}

bool SimImagePicker::pick(const ImagePickerInfo& info) {
  // The local copy keeps the picker alive if the delegate presents another one and so replaces
  // current_. The result is false when no picker was shown yet or it has no delegate.
  const auto picker = current_;
  const auto delegate = picker ? picker->delegate() : nullptr;
  if (!delegate) return false;
  delegate->imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
  return true;
}

bool SimImagePicker::cancel() {
  const auto picker = current_;
  const auto delegate = picker ? picker->delegate() : nullptr;
  if (!delegate) return false;
  delegate->imagePickerControllerDidCancel(picker);
  return true;
}

// ---- Authorisation ----

AuthorizationStatus SimCaptureDeviceAuthorization::authorizationStatusForVideo() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// The scripted answer counts only while the status is NotDetermined. With answer_ false the first
// request turns it into Denied and reports false; setting the answer to true later changes nothing
// until setStatus restores NotDetermined.
void SimCaptureDeviceAuthorization::requestAccessForVideo(
    std::function<void(bool granted)> completion) {
  bool granted;
  {
    std::lock_guard lock(mutex_);
    ++requests_;
    if (status_ == AuthorizationStatus::NotDetermined) {
      status_ = answer_ ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
    }
    granted = status_ == AuthorizationStatus::Authorized;
  }
  // Called after the lock is released, so the completion may use this object again, for example to
  // read the status, without deadlocking.
  completion(granted);
}

void SimCaptureDeviceAuthorization::setStatus(AuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void SimCaptureDeviceAuthorization::setRequestAnswer(bool granted) {
  std::lock_guard lock(mutex_);
  answer_ = granted;
}

std::size_t SimCaptureDeviceAuthorization::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

AuthorizationStatus SimPhotoLibraryAuthorization::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void SimPhotoLibraryAuthorization::requestAuthorization(
    std::function<void(AuthorizationStatus)> completion) {
  AuthorizationStatus status;
  {
    std::lock_guard lock(mutex_);
    ++requests_;
    // The answer is a full status here, not a yes or no. If it is itself NotDetermined, the status
    // stays open and the next request consults the answer again.
    if (status_ == AuthorizationStatus::NotDetermined) status_ = answer_;
    status = status_;
  }
  completion(status);
}

void SimPhotoLibraryAuthorization::setStatus(AuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void SimPhotoLibraryAuthorization::setRequestAnswer(AuthorizationStatus answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

std::size_t SimPhotoLibraryAuthorization::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// ---- Location ----

void SimLocationManager::deliver(const Location& location) {
  // The delegate is told whether or not updates were started. Locking the weak pointer keeps it
  // alive during the call, and a delegate that is gone is skipped.
  if (const auto delegate = delegate_.lock()) {
    delegate->locationManagerDidUpdateLocations(*this, {location});
  }
}

void SimLocationManager::fail(const std::string& message) {
  if (const auto delegate = delegate_.lock()) {
    delegate->locationManagerDidFailWithError(*this, Error{{}, 0, message});
  }
}

std::shared_ptr<LocationManager> SimLocationService::createLocationManager() {
  // The service shares ownership, so a manager stays available to the test after the application
  // lets go of it.
  managers_.push_back(std::make_shared<SimLocationManager>());
  return managers_.back();
}

std::shared_ptr<SimLocationManager> SimLocationService::updatingManager() const {
  // Searches from the newest: of three managers with the first and second updating, the second is
  // returned.
  for (auto it = managers_.rbegin(); it != managers_.rend(); ++it) {
    if ((*it)->isUpdating()) return *it;
  }
  return nullptr;
}

// ---- Album ----

void SimSavedPhotosAlbum::saveImage(const Bytes& encoded, const std::string& extension) {
  std::lock_guard lock(mutex_);
  saved_.push_back(Saved{encoded, extension});
}

std::vector<SimSavedPhotosAlbum::Saved> SimSavedPhotosAlbum::saved() const {
  // Returns a copy made under the lock, so the caller can read it while another thread saves.
  std::lock_guard lock(mutex_);
  return saved_;
}

SimCameraServices installSimCameraServices(Platform& platform) {
  SimCameraServices services{
      std::make_shared<SimImagePicker>(), std::make_shared<SimCaptureDeviceAuthorization>(),
      std::make_shared<SimPhotoLibraryAuthorization>(), std::make_shared<SimLocationService>(),
      std::make_shared<SimSavedPhotosAlbum>()};
  // The platform and the returned struct share the same objects, so what a test sets through the
  // struct is what the application sees.
  platform.provide<ImagePicker>(services.picker);
  platform.provide<CaptureDeviceAuthorization>(services.cameraAuthorization);
  platform.provide<PhotoLibraryAuthorization>(services.libraryAuthorization);
  platform.provide<LocationService>(services.location);
  platform.provide<SavedPhotosAlbum>(services.album);
  return services;
}

}  // namespace odl
