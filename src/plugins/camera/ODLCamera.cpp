/*
 * Lets the user take or pick a picture or movie and answers the command with a data URI, a file
 * URL or an error. A request moves from takePicture through the permission check to
 * showCameraPicker; the picker's delegate calls then lead to finishPicking, which builds the
 * answer through retrieveImage and processImage. A camera JPEG that wants geolocation takes a
 * longer way: processImage parks its bytes and metadata in the object, and the location callbacks
 * send the answer later. Picker, parked data and location manager are shared between these steps
 * and guarded by mutex_, so they describe one request at a time.
 */
#include "plugins/camera/ODLCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "base/Base64.h"
#include "base/Json.h"
#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLPreferenceTable.h"
#include "bridge/ODLPreferences.h"
#include "platform/Answers.h"
#include "platform/CameraAuthorization.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/PostIfAlive.h"
#include "platform/SavedPhotosAlbum.h"
#include "platform/URL.h"
#include "plugins/camera/CameraTempFiles.h"
#include "plugins/camera/CropScaleOrientation.h"
#include "plugins/camera/ImageCodec.h"
#include "plugins/camera/ImageMetadata.h"
#include "plugins/camera/PicturePipeline.h"

namespace odl {
namespace {

// Sent both when permission is refused and when the user cancels a camera picker that was never
// authorized.
constexpr const char* kNoAccessToCamera = "has no access to camera";
// This English sentence is also the key handed to localizedString, so changing the wording means
// changing the key in the translations as well.
constexpr const char* kCameraPermissionMessage =
    "Access to the camera has been prohibited; please enable it in the Settings app to continue.";
constexpr const char* kLibraryPermissionMessage =
    "Access to the camera roll has been prohibited; please enable it in the Settings to "
    "continue.";

// Reads a loosely typed option as a number: 50 and "50" both give 50, true gives 1. Text that does
// not start with a number, and null, arrays or dictionaries, give 0 instead of an error.
double numberOf(const Value& value) {
  if (value.isNumber()) return value.asDouble();
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isString()) return std::strtod(value.asString().c_str(), nullptr);
  return 0;
}

// Any encoding other than PNG counts as JPEG here, in step with getMimeForEncoding.
std::string extensionForEncoding(unsigned long encodingType) {
  return encodingType == EncodingTypePNG ? "png" : "jpg";
}

// The bytes the platform's JPEG representation makes: the bitmap as stored, with its
// orientation and size in the EXIF block.
std::optional<Bytes> jpegRepresentation(const CameraImage& image, double quality) {
  // The pixels are not rotated, so the orientation has to travel as a tag; without it a viewer
  // would show a sideways bitmap as stored.
  Dictionary tiff{{kCGImagePropertyOrientation, Value(exifOrientationOf(image.orientation()))}};
  // Width and height are those of the stored bitmap, before a viewer applies the orientation.
  Dictionary exif{{"ColorSpace", Value(1)},
                  {"PixelXDimension", Value(image.pixelWidth())},
                  {"PixelYDimension", Value(image.pixelHeight())}};
  const Bytes payload =
      exifPayloadFromGroups(Dictionary{{kCGImagePropertyTIFFDictionary, Value(std::move(tiff))},
                                       {kCGImagePropertyExifDictionary, Value(std::move(exif))}});
  // toOptional drops the encoder's error, so callers see only that there are no bytes.
  return encodeJPEG(image, quality, payload).toOptional();
}

// PNG keeps no orientation tag that viewers honour, so the picture is stored upright.
std::optional<Bytes> pngRepresentation(const CameraImage& image) {
  // An upright picture needs no redrawing and is encoded directly; any other is turned first, and
  // a failed turn yields no bytes rather than a PNG lying on its side.
  if (image.orientation() == ImageOrientation::Up) return encodePNG(image).toOptional();
  const auto upright = imageCorrectedForCaptureOrientation(image);
  return upright ? encodePNG(*upright).toOptional() : std::nullopt;
}

// The buffer to store: `data` rewritten with `metadata` when there is some, else `data`.
Bytes withMetadata(const Bytes& data, const std::optional<Dictionary>& metadata) {
  // Only JPEG can be rewritten, so a PNG comes back unchanged. A failed rewrite, for example when
  // the block would not fit into a segment, also falls through to the plain bytes: the picture
  // matters more than its tags.
  if (metadata && imageFileTypeOf(data) == ImageFileType::JPEG) {
    if (auto rewritten = rewriteJPEGWithMetadata(data, *metadata)) return std::move(*rewritten);
  }
  return data;
}

// Formats a time in milliseconds since 1970 as the GPS date or time text, in UTC. For 1500 the
// whole second is 1 and the rest 500, which gives "00:00:01.500000", or "1970:01:01" when only the
// date is wanted.
std::string formatUtc(double millis, bool dateOnly) {
  // Rounding down instead of towards zero keeps the fraction positive for times before 1970: -500
  // becomes second -1 with 500 milliseconds left over, that is 23:59:59.500000.
  const double seconds = std::floor(millis / 1000.0);
  const auto whole = static_cast<std::time_t>(seconds);
  const int fraction = static_cast<int>(millis - seconds * 1000.0);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  if (dateOnly) {
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections; EXIF dates separate
    // their parts with colons.
    return strprintf("%04d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  }
  // Millisecond precision, padded to six fraction digits.
  return strprintf("%02d:%02d:%02d.%03d000", utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
}

}  // namespace

ODL_REGISTER_CLASS(ODLCamera)

ODLCamera::ODLCamera() {
  registerAction("takePicture", &ODLCamera::takePicture);
  registerAction("cleanup", &ODLCamera::cleanup);
  registerAction("repositionPopover", &ODLCamera::repositionPopover);
}

// Works only while a shared_ptr owns the object, so it must not be called from the constructor.
std::shared_ptr<ODLCamera> ODLCamera::self() {
  return std::static_pointer_cast<ODLCamera>(shared_from_this());
}

// Hands out a shared copy made under the lock: the caller's picker stays alive even if another
// step clears the field meanwhile.
std::shared_ptr<ODLCameraPicker> ODLCamera::pickerController() const {
  std::lock_guard lock(mutex_);
  return pickerController_;
}

void ODLCamera::setPickerController(std::shared_ptr<ODLCameraPicker> picker) {
  std::lock_guard lock(mutex_);
  pickerController_ = std::move(picker);
}

// Returns a copy, so the caller can read it without holding mutex_ while a later request resets
// the field.
std::optional<Dictionary> ODLCamera::metadata() const {
  std::lock_guard lock(mutex_);
  return metadata_;
}

std::optional<Bytes> ODLCamera::data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

// ---- takePicture ----

void ODLCamera::takePicture(const ODLInvokedUrlCommand& command) {
  setHasPendingOperation(true);
  const auto delegate = commandDelegate();
  if (!delegate) return;
  // The callbacks below hold the plugin weakly: a dialog or picker left open must not keep it
  // alive, and each callback gives up when it is gone.
  const std::weak_ptr<ODLCamera> weakSelf = self();
  // Preferences live on the main thread: read before the work moves off it.
  const bool usesGeolocation =
      ondrelBoolSettingForKey(delegate->settings(), pref::CameraUsesGeolocation, false);
  delegate->runInBackground([weakSelf, command, delegate, usesGeolocation] {
    const auto camera = weakSelf.lock();
    if (!camera) return;
    ODLPictureOptions options = ODLPictureOptions::createFromTakePictureArguments(command);
    const auto imagePicker = platform().service<ImagePicker>();
    // Popovers are used only on a tablet whose picker service offers them; otherwise
    // showCameraPicker presents the picker modally.
    options.popoverSupported =
        imagePicker && imagePicker->popoverControllerAvailable() &&
        platform().application().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    options.usesGeolocation = usesGeolocation;
    // Set after the arguments are parsed, so it overrides them: retrieveImage never asks for
    // cropping on behalf of this action.
    options.cropToSize = false;

    const auto source = static_cast<ImagePickerSourceType>(options.sourceType);
    // A missing picker service and an unavailable source get the same answer, before any
    // permission is asked for.
    if (!imagePicker || !imagePicker->isSourceTypeAvailable(source)) {
      log(strprintf("Camera.getPicture: source type %lu not available.",
                    static_cast<unsigned long>(options.sourceType)));
      camera->sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR,
                                                                          "No camera available"),
                         command.callbackId());
      // The flag belongs to the main thread, where the next command reads it.
      platform().runLoop().post([weakSelf] {
        if (const auto self = weakSelf.lock()) self->setHasPendingOperation(false);
      });
      return;
    }

    const auto callbackId = command.callbackId();
    // Every permission outcome below goes through this lambda, whichever thread it arrives on,
    // because the picker and the alert have to be shown from the main thread. The options are
    // copied in, as this background block will have ended by then.
    const auto onMain = [weakSelf, callbackId, options](bool granted, bool isCamera) {
      postIfAlive(weakSelf, [callbackId, options, granted, isCamera](const auto& camera) {
        camera->continueWithPermission(granted, isCamera, callbackId, options);
      });
    };
    if (source == ImagePickerSourceType::Camera) {
      const auto authorization = platform().service<CaptureDeviceAuthorization>();
      if (!authorization) {
        onMain(true, true);  // a platform without camera permissions lets the camera be used
        return;
      }
      authorization->requestAccessForVideo([onMain](bool granted) { onMain(granted, true); });
      return;
    }
    // Reached for every source except the camera; they all depend on the photo library permission.
    const auto authorization = platform().service<PhotoLibraryAuthorization>();
    if (!authorization) {
      onMain(true, false);
      return;
    }
    const AuthorizationStatus status = authorization->authorizationStatus();
    // The user is asked only while no decision exists. An earlier decision is used at once, and
    // any status other than Authorized counts as a refusal.
    if (status == AuthorizationStatus::NotDetermined) {
      authorization->requestAuthorization([onMain](AuthorizationStatus answer) {
        onMain(answer == AuthorizationStatus::Authorized, false);
      });
    } else {
      onMain(status == AuthorizationStatus::Authorized, false);
    }
  });
}

void ODLCamera::continueWithPermission(bool granted, bool camera,
                                       const std::optional<std::string>& callbackId,
                                       const ODLPictureOptions& options) {
  if (granted) {
    showCameraPicker(callbackId, options);
  } else {
    showPermissionAlert(camera, callbackId);
  }
}

// Ends a refused request: the error goes out, the pending flag is lifted for the next command and
// the picker reference is dropped.
void ODLCamera::answerPermissionRefused(bool camera, const std::optional<std::string>& callbackId) {
  (void)camera;
  sendResult(
      ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, kNoAccessToCamera),
      callbackId);
  setHasPendingOperation(false);
  setPickerController(nullptr);
}

void ODLCamera::showPermissionAlert(bool camera, const std::optional<std::string>& callbackId) {
  const auto dialogs = platform().service<Dialogs>();
  if (!dialogs) {  // nobody can be asked: the refusal stands
    answerPermissionRefused(camera, callbackId);
    return;
  }
  AlertRequest request;
  request.kind = answer_kind::Alert;
  // Without a display name in the bundle the alert keeps its default title.
  if (const Value* name = platform().mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
      name && name->isString()) {
    request.title = name->asString();
  }
  request.message = platform().mainBundle().localizedString(camera ? kCameraPermissionMessage
                                                                   : kLibraryPermissionMessage);
  // OK has to stay first: the callback below recognizes the Settings button by its index, 1.
  request.buttons = {AlertButton{"OK", "OK", AlertButton::Style::Default}};
  // "Settings" leads to the page where access is granted; a desktop without such a page
  // gets no button that would do nothing.
  if (platform().application().canOpenURL(UIApplicationOpenSettingsURLString)) {
    request.buttons.push_back(AlertButton{"Settings", "Settings", AlertButton::Style::Default});
  }
  const std::weak_ptr<ODLCamera> weakSelf = self();
  dialogs->presentAlert(request, [weakSelf, camera, callbackId](const AlertResult& result) {
    const auto self = weakSelf.lock();
    if (!self) return;
    // Index 1 exists only when the Settings button was added above. With OK alone the index is 0
    // and nothing is opened.
    if (result.buttonIndex == 1) {
      platform().application().openURL(UIApplicationOpenSettingsURLString, Dictionary{}, {});
    }
    // Sent whichever button was pressed. Opening the settings does not resume this request; after
    // granting access the user has to start a new one.
    self->answerPermissionRefused(camera, callbackId);
  });
}

// ---- Showing the picker ----

void ODLCamera::showCameraPicker(const std::optional<std::string>& callbackId,
                                 const ODLPictureOptions& options) {
  const auto imagePicker = platform().service<ImagePicker>();
  if (!imagePicker) return;
  auto picker = ODLCameraPicker::createFromPictureOptions(options);
  // Stored before anything is shown, because displayPopover and later the location callbacks fetch
  // the picker from this field.
  setPickerController(picker);
  picker->setDelegate(std::static_pointer_cast<ImagePickerDelegate>(self()));
  // The picker carries its callback id along with its options, so that the delegate methods can
  // answer without the original command.
  picker->callbackId = callbackId;
  picker->webView = webView();

  // The camera is always presented modally, even where popovers are supported.
  if (options.popoverSupported &&
      static_cast<ImagePickerSourceType>(options.sourceType) != ImagePickerSourceType::Camera) {
    // When no popover can be created, control falls through to the modal presentation below.
    if (auto popover = imagePicker->createPopover(picker)) {
      // Must be set before displayPopover, which returns at once when the picker has no popover.
      picker->pickerPopoverController = std::move(popover);
      displayPopover(options.popoverOptions);
      // The flag covers only the time until the picker is up; it does not wait for the user's
      // choice.
      setHasPendingOperation(false);
      return;
    }
  }
  const std::weak_ptr<ODLCamera> weakSelf = self();
  // In the modal case the flag is lifted when the presentation reports completion, not when the
  // call returns.
  imagePicker->presentPicker(picker, true, ModalPresentationStyle::CurrentContext, [weakSelf] {
    if (const auto self = weakSelf.lock()) self->setHasPendingOperation(false);
  });
}

// Shared by the first presentation and repositionPopover. It needs a current picker with a popover
// attached and otherwise does nothing.
void ODLCamera::displayPopover(const std::optional<Dictionary>& popoverOptions) {
  const auto picker = pickerController();
  if (!picker || !picker->pickerPopoverController) return;
  const PopoverPlacement placement = PopoverPlacement::fromOptions(popoverOptions);
  const auto& popover = picker->pickerPopoverController;
  popover->setDelegate(std::static_pointer_cast<PickerPopoverDelegate>(self()));
  // The popover is anchored in the view that contains the web view; with no web view a null
  // superview is passed on.
  const auto superview = picker->webView ? picker->webView->superview() : nullptr;
  popover->presentPopoverFromRect(placement.anchor, superview, placement.arrowDirections, true);
}

// Moves a visible popover by closing it without animation and presenting it again at the new
// place. When there is no popover on screen the command has no effect.
void ODLCamera::repositionPopover(const ODLInvokedUrlCommand& command) {
  const auto picker = pickerController();
  if (!picker || !picker->pickerPopoverController ||
      !picker->pickerPopoverController->isPopoverVisible()) {
    return;
  }
  picker->pickerPopoverController->dismissPopoverAnimated(false);
  // The new placement applies to this presentation only; the picker's own pictureOptions keep the
  // popover options of the original request.
  displayPopover(command.dictionaryArgument(0));
}

void ODLCamera::navigationControllerWillShowViewController(
    const std::shared_ptr<ImagePickerController>& picker, PickerScreen& screen) {
  const auto cameraPicker = std::dynamic_pointer_cast<ODLCameraPicker>(picker);
  if (cameraPicker) {
    const auto placement =
        PopoverPlacement::fromOptions(cameraPicker->pictureOptions.popoverOptions);
    // The screen's size is touched only if the request brought popover options and these yield a
    // size; otherwise the picker's own choice stands.
    if (cameraPicker->pictureOptions.popoverOptions && placement.preferredContentSize) {
      screen.preferredContentSize = placement.preferredContentSize;
    }
  }
  const auto& types = picker->mediaTypes();
  // A list without the image type means that only movies can be picked, so the screen gets a title
  // that says so.
  if (std::find(types.begin(), types.end(), kUTTypeImage) == types.end()) {
    screen.title = platform().mainBundle().localizedString("Videos");
  }
}

// ---- Picking finished, cancelled, popover dismissed ----

void ODLCamera::imagePickerControllerDidFinishPickingImage(
    const std::shared_ptr<ImagePickerController>& picker, const Bytes& image) {
  // Wraps the bare bytes so that both delegate calls share one path. No camera metadata is filled
  // in, so processImage answers such a picture at once even when geolocation is on.
  ImagePickerInfo info;
  info.mediaType = kUTTypeImage;
  info.originalImage = image;
  imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
}

void ODLCamera::imagePickerControllerDidFinishPickingMediaWithInfo(
    const std::shared_ptr<ImagePickerController>& picker, const ImagePickerInfo& info) {
  // A picker of another class carries neither options nor a callback id, so there is nobody to
  // answer.
  const auto cameraPicker = std::dynamic_pointer_cast<ODLCameraPicker>(picker);
  if (!cameraPicker) return;
  const std::weak_ptr<ODLCamera> weakSelf = self();
  // Holds the picker strongly and copies the info, since both are needed after the dismissal, when
  // the delegate call has long returned.
  const auto continuation = [weakSelf, cameraPicker, info] {
    if (const auto self = weakSelf.lock()) self->finishPicking(cameraPicker, info);
  };
  if (cameraPicker->pictureOptions.popoverSupported && cameraPicker->pickerPopoverController) {
    // The popover is detached from the picker before it is dismissed.
    // popoverControllerDidDismissPopover answers "no image selected" only while one is attached,
    // so this order keeps a successful pick from being answered twice.
    const auto popover = std::move(cameraPicker->pickerPopoverController);
    cameraPicker->pickerPopoverController.reset();
    popover->dismissPopoverAnimated(true);
    popover->setDelegate({});
    continuation();
    return;
  }
  // A modal picker is closed first and the result built afterwards; without a picker service there
  // is nothing to close and the work goes on directly.
  if (const auto imagePicker = platform().service<ImagePicker>()) {
    imagePicker->dismissPicker(cameraPicker, true, continuation);
  } else {
    continuation();
  }
}

void ODLCamera::finishPicking(const std::shared_ptr<ODLCameraPicker>& picker,
                              const ImagePickerInfo& info) {
  if (info.mediaType == kUTTypeImage) {
    // The lambda may capture by reference because resultForImage calls it before returning or not
    // at all. It is not called while a location is awaited; the flag and the picker then stay as
    // they are until imagePickerControllerReturnImageResult has answered.
    resultForImage(picker->pictureOptions, info, [&](const std::optional<ODLPluginResult>& result) {
      if (const auto delegate = commandDelegate()) {
        delegate->sendPluginResult(result, picker->callbackId);
      }
      setHasPendingOperation(false);
      setPickerController(nullptr);
    });
    return;
  }
  // Every media type other than the image type is treated as a movie.
  sendResult(resultForVideo(info), picker->callbackId);
  setHasPendingOperation(false);
  setPickerController(nullptr);
}

void ODLCamera::imagePickerControllerDidCancel(
    const std::shared_ptr<ImagePickerController>& picker) {
  const auto cameraPicker = std::dynamic_pointer_cast<ODLCameraPicker>(picker);
  if (!cameraPicker) return;
  const std::weak_ptr<ODLCamera> weakSelf = self();
  const auto answer = [weakSelf, cameraPicker] {
    const auto self = weakSelf.lock();
    if (!self) return;
    const auto authorization = platform().service<CaptureDeviceAuthorization>();
    // As in takePicture, a platform without camera permissions counts as authorized.
    const bool cameraAuthorized = !authorization || authorization->authorizationStatusForVideo() ==
                                                        AuthorizationStatus::Authorized;
    const bool fromCamera = cameraPicker->sourceType() == ImagePickerSourceType::Camera;
    // The access error is given only for a camera picker without authorization. Cancelling the
    // library, or an authorized camera, reports "No Image Selected".
    const char* message = !fromCamera || cameraAuthorized ? "No Image Selected" : kNoAccessToCamera;
    self->sendResult(
        ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR, message),
        cameraPicker->callbackId);
    self->setHasPendingOperation(false);
    self->setPickerController(nullptr);
  };
  if (const auto imagePicker = platform().service<ImagePicker>()) {
    imagePicker->dismissPicker(cameraPicker, true, answer);
  } else {
    answer();
  }
}

void ODLCamera::popoverControllerDidDismissPopover(const std::shared_ptr<PickerPopover>& popover) {
  popover->dismissPopoverAnimated(true);
  popover->setDelegate({});
  const auto picker = pickerController();
  // A popover still attached means that the request has not been answered. After a pick it has
  // already been detached, and this block is skipped.
  if (picker && picker->callbackId && picker->pickerPopoverController) {
    // Cleared before the answer goes out, so a second dismissal call finds nothing left to report.
    picker->pickerPopoverController.reset();
    sendResult(ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_ERROR,
                                                                "no image selected"),
               picker->callbackId);
  }
  setHasPendingOperation(false);
}

// ---- Building the answer ----

std::optional<CameraImage> ODLCamera::retrieveImage(const ImagePickerInfo& info,
                                                    const ODLPictureOptions& options) const {
  // The edited version counts only if editing was allowed and the picker delivered one; in every
  // other case the original is used.
  const std::optional<Bytes>& encoded =
      options.allowsEditing && info.editedImage ? info.editedImage : info.originalImage;
  if (!encoded) return std::nullopt;
  PicturePreparation how;
  how.upright = options.correctOrientation;
  // Both sides must be positive for scaling: a target of 800 by 0 is ignored and the picture keeps
  // its size.
  if (options.targetSize.width > 0 && options.targetSize.height > 0) {
    how.targetSize = options.targetSize;
    how.cropToSize = options.cropToSize;
  }
  auto image = preparePicture(*encoded, how);
  // The reason ends up in the log only; resultForImage turns the empty return into a general error
  // message.
  if (!image) log("Camera: the picked picture cannot be read: " + image.error().message);
  return std::move(image).toOptional();
}

// Chooses the encoder quality between 0 and 1 from the requested percentage. An unchanged library
// picture is encoded at 1.0 whatever was asked, while a camera picture at 50 gets 0.5.
double ODLCamera::jpegQualityFor(const ODLPictureOptions& options) {
  const double quality = numberOf(options.quality);
  // Untouched means no editing, no positive target side and no orientation correction. A single
  // positive side already ends it, although retrieveImage would not scale for that.
  const bool untouched = !options.allowsEditing && !(options.targetSize.width > 0) &&
                         !(options.targetSize.height > 0) && !options.correctOrientation;
  // The fraction is cut off before comparing, so 100.7 still counts as 100. Sources other than the
  // camera pass regardless of the number.
  const bool fullQuality =
      static_cast<long long>(quality) == 100 ||
      static_cast<ImagePickerSourceType>(options.sourceType) != ImagePickerSourceType::Camera;
  if (untouched && fullQuality) return 1.0;
  return static_cast<double>(static_cast<float>(quality) / 100.0f);
}

// Encodes the picture and leaves in data_ and metadata_ what later steps need. An empty return
// means either that there are no bytes or that the answer waits for a location; callers tell the
// two apart by awaitingLocation_.
std::optional<Bytes> ODLCamera::processImage(const CameraImage& image, const ImagePickerInfo& info,
                                             const ODLPictureOptions& options,
                                             std::string* outMime) {
  {
    // Metadata and bytes belong to one request: nothing of an earlier picture may be
    // written into this one.
    std::lock_guard lock(mutex_);
    metadata_.reset();
    data_.reset();
    awaitingLocation_ = false;
  }
  // PNG leaves before any metadata is gathered, so it never starts the location flow and data_
  // stays empty.
  if (options.encodingType == EncodingTypePNG) {
    if (outMime) *outMime = "image/png";
    return pngRepresentation(image);
  }
  if (options.encodingType != EncodingTypeJPEG) return std::nullopt;
  if (outMime) *outMime = "image/jpeg";
  auto bytes = jpegRepresentation(image, jpegQualityFor(options));
  if (!bytes) return std::nullopt;

  const auto source = static_cast<ImagePickerSourceType>(options.sourceType);
  if (source == ImagePickerSourceType::Camera && options.usesGeolocation) {
    // Without the camera's metadata there is nothing to tag: the picture is answered at
    // once, as without geolocation.
    if (!info.mediaMetadata) return bytes;
    // Only the EXIF group is taken over from the camera. The GPS group joins it in
    // locationManagerDidUpdateLocations, and the orientation is already in the encoded bytes.
    Dictionary fresh;
    if (const Value* exif = info.mediaMetadata->find(kCGImagePropertyExifDictionary);
        exif && exif->isDictionary()) {
      fresh.set(kCGImagePropertyExifDictionary, *exif);
    }
    {
      // Bytes, metadata and flag must be in place before the location flow starts, because its end
      // reads them. The lock is confined to this block since startLocationFlow takes mutex_
      // itself.
      std::lock_guard lock(mutex_);
      data_ = std::move(bytes);
      metadata_ = std::move(fresh);
      awaitingLocation_ = true;
    }
    startLocationFlow();
    return std::nullopt;
  }
  if (source == ImagePickerSourceType::PhotoLibrary) {
    // Encoding the decoded picture has lost the tags of the original file, so they are read again
    // from the library asset.
    const auto properties = getImageMetadataFromAsset(info.asset);
    std::lock_guard lock(mutex_);
    data_ = bytes;
    // If the asset has no readable properties, metadata_ stays empty and withMetadata later
    // returns the bytes as they are.
    if (properties) {
      Dictionary fresh;
      // Just these three groups are copied; top-level entries such as the pixel size describe the
      // original, which may have been scaled since.
      for (const char* group : {kCGImagePropertyExifDictionary, kCGImagePropertyTIFFDictionary,
                                kCGImagePropertyGPSDictionary}) {
        if (const Value* values = properties->find(group)) fresh.set(group, *values);
      }
      metadata_ = std::move(fresh);
    }
  }
  return bytes;
}

// Writes the bytes to a temporary file and answers with its URL, or with an IO error carrying the
// writer's message.
std::optional<ODLPluginResult> ODLCamera::fileResult(const Bytes& bytes,
                                                     const std::string& extension) {
  const auto path = writeCameraTempFile(bytes, extension);
  if (!path) {
    return ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_IO_EXCEPTION,
                                                            path.error().message);
  }
  std::string url = URL::fileURLWithPath(path->string()).absoluteString();
  // The delegate may supply a function that maps the file URL to the form the caller should
  // receive.
  if (const auto delegate = commandDelegate()) {
    if (const auto transformer = delegate->urlTransformer()) url = transformer(url);
  }
  return ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, url);
}

void ODLCamera::resultForImage(
    const ODLPictureOptions& options, const ImagePickerInfo& info,
    const std::function<void(const std::optional<ODLPluginResult>&)>& completion) {
  const auto image = retrieveImage(info, options);
  if (!image) {
    completion(ODLPluginResult::resultWithStatusMessageAsString(
        ODLCommandStatus_ERROR, "Could not read the selected image"));
    return;
  }
  std::string mime;
  // Has to run before the snapshot below, because it resets the shared fields and fills them for
  // this picture.
  const auto bytes = processImage(*image, info, options, &mime);
  bool waitsForLocation;
  std::optional<Bytes> pending;
  std::optional<Dictionary> metadata;
  {
    // Taken in one locked step so that flag, bytes and metadata belong together.
    std::lock_guard lock(mutex_);
    waitsForLocation = awaitingLocation_;
    pending = data_;
    metadata = metadata_;
  }

  std::optional<ODLPluginResult> result;
  if (options.destinationType == DestinationTypeDataUrl) {
    if (bytes) {
      result = ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK,
                                                                formatAsDataURI(*bytes, mime));
    }
  } else if (bytes) {
    const std::string extension = extensionForEncoding(options.encodingType);
    const auto source = static_cast<ImagePickerSourceType>(options.sourceType);
    // The original's tags are merged into library pictures delivered as files. A data URI above
    // carries the encoded bytes without them.
    if (source == ImagePickerSourceType::PhotoLibrary && pending) {
      result = fileResult(withMetadata(*pending, metadata), extension);
    } else {
      result = fileResult(*bytes, extension);
    }
  }

  if (options.saveToPhotoAlbum) {
    if (const auto album = platform().service<SavedPhotosAlbum>()) {
      // The album copy does not wait for a location: while one is awaited the parked bytes are
      // saved, without a position. The last branch covers pictures with no encoded bytes at all,
      // such as those of an unknown encoding, which are saved as full-quality JPEG.
      if (bytes || pending) {
        album->saveImage(bytes ? *bytes : *pending, extensionForEncoding(options.encodingType));
      } else if (const auto jpeg = jpegRepresentation(*image, 1.0)) {
        album->saveImage(*jpeg, "jpg");
      }
    }
  }
  // While a location is awaited the result is still empty; completing now would answer the
  // callback before the picture is ready.
  if (!waitsForLocation) completion(result);
}

ODLPluginResult ODLCamera::resultForVideo(const ImagePickerInfo& info) {
  const std::string movieURL = info.mediaURL.value_or("");
  // Below version 13 the picker's URL is handed on as it is, empty if there was none; from 13 on
  // the answer names a copy in the temporary directory.
  if (!emulatedPlatformVersionAtLeast(13)) {
    return ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_OK, movieURL);
  }
  // Anything that is not a parsable file URL leaves the path empty and so turns into an IO error
  // below.
  const auto parsed = URL::parse(movieURL);
  const std::filesystem::path source = parsed && parsed->isFileURL()
                                           ? std::filesystem::path(parsed->fileSystemPath())
                                           : std::filesystem::path();
  // A non-empty source implies that parsing succeeded, which makes the access to parsed in the
  // second branch valid.
  const auto copy = source.empty()
                        ? Expected<std::filesystem::path>(fail("The movie is not a local file"))
                        : copyToCameraTempFile(source, parsed->pathExtension());
  if (!copy) {
    return ODLPluginResult::resultWithStatusMessageAsString(ODLCommandStatus_IO_EXCEPTION,
                                                            copy.error().message);
  }
  return ODLPluginResult::resultWithStatusMessageAsString(
      ODLCommandStatus_OK, URL::fileURLWithPath(copy->string()).absoluteString());
}

// ---- Metadata and location ----

std::optional<Dictionary> ODLCamera::getImageMetadataFromAsset(
    const std::optional<PhotoAsset>& asset) const {
  if (!asset) return std::nullopt;
  const auto imagePicker = platform().service<ImagePicker>();
  const auto bytes = imagePicker ? imagePicker->requestImageDataForAsset(*asset) : std::nullopt;
  auto properties = bytes ? readImageProperties(*bytes) : std::nullopt;
  if (!properties) {
    log("Can't read image metadata");
    return std::nullopt;
  }
  log("Metadata of selected image" + toJson(Value(*properties)).value_or(""));
  return properties;
}

void ODLCamera::startLocationFlow() {
  std::shared_ptr<LocationManager> manager;
  {
    std::lock_guard lock(mutex_);
    // Created on first need. Both location callbacks remove the manager, so one found here belongs
    // to an update still under way and is used again.
    if (!locationManager_) {
      if (const auto service = platform().service<LocationService>()) {
        locationManager_ = service->createLocationManager();
        if (locationManager_) {
          locationManager_->setDesiredAccuracy(kCLLocationAccuracyNearestTenMeters);
          locationManager_->setDelegate(std::static_pointer_cast<LocationManagerDelegate>(self()));
        }
      }
    }
    // The local copy lets the calls below run without mutex_, which the location callbacks lock
    // themselves.
    manager = locationManager_;
  }
  const std::weak_ptr<ODLCamera> weakSelf = self();
  // The answer is posted, not called directly. This code still runs inside processImage, and a
  // direct call would finish the request and clear awaitingLocation_, after which resultForImage
  // would answer a second time.
  if (!manager) {
    // No location source on this platform: the answer goes out without a position, as
    // after a failed fix.
    postIfAlive(weakSelf, [](const auto& self) { self->imagePickerControllerReturnImageResult(); });
    return;
  }
  const std::weak_ptr<LocationManager> weakManager = manager;
  postIfAlive(weakManager, [](const auto& m) { m->requestWhenInUseAuthorization(); });
  manager->startUpdatingLocation();
}

// EXIF keeps positions as magnitudes with the sign in a reference tag: latitude -33.5 and
// longitude 151.25 become 33.5 "S" and 151.25 "E". Zero counts as north and east.
Dictionary ODLCamera::gpsDictionaryForLocation(const Location& location) {
  Dictionary gps;
  gps.set(kCGImagePropertyGPSLatitudeRef, Value(location.latitude < 0 ? "S" : "N"));
  gps.set(kCGImagePropertyGPSLatitude, Value(static_cast<float>(std::fabs(location.latitude))));
  gps.set(kCGImagePropertyGPSLongitudeRef, Value(location.longitude < 0 ? "W" : "E"));
  gps.set(kCGImagePropertyGPSLongitude, Value(static_cast<float>(std::fabs(location.longitude))));
  // NaN marks an unknown altitude and leaves both tags out. A height of -12 is written as 12 with
  // the reference "1", below sea level.
  if (!std::isnan(location.altitude)) {
    gps.set(kCGImagePropertyGPSAltitudeRef, Value(location.altitude < 0 ? "1" : "0"));
    gps.set(kCGImagePropertyGPSAltitude, Value(static_cast<float>(std::fabs(location.altitude))));
  }
  gps.set(kCGImagePropertyGPSTimeStamp, Value(formatUtc(location.timestampMillis, false)));
  gps.set(kCGImagePropertyGPSDateStamp, Value(formatUtc(location.timestampMillis, true)));
  return gps;
}

void ODLCamera::locationManagerDidUpdateLocations(LocationManager& manager,
                                                  const std::vector<Location>& locations) {
  std::shared_ptr<LocationManager> current;
  {
    std::lock_guard lock(mutex_);
    // Taking the manager out under the lock lets only the first update or failure answer; a later
    // one finds the field empty and returns. The next request creates a new manager.
    current = std::move(locationManager_);
    locationManager_.reset();
  }
  if (!current) return;
  current->stopUpdatingLocation();
  (void)manager;
  // The last entry is the most recent position. An empty list still leads to an answer, just
  // without a GPS group.
  if (!locations.empty()) {
    Dictionary gps = gpsDictionaryForLocation(locations.back());
    std::lock_guard lock(mutex_);
    // The group can only be set on an existing dictionary, so an empty one is created if none was
    // parked.
    if (!metadata_) metadata_.emplace();
    metadata_->set(kCGImagePropertyGPSDictionary, Value(std::move(gps)));
  }
  imagePickerControllerReturnImageResult();
}

// A failed fix costs only the position: the parked picture is still answered, with the metadata it
// already has.
void ODLCamera::locationManagerDidFailWithError(LocationManager& manager, const Error& error) {
  (void)manager, (void)error;
  std::shared_ptr<LocationManager> current;
  {
    std::lock_guard lock(mutex_);
    current = std::move(locationManager_);
    locationManager_.reset();
  }
  if (!current) return;
  current->stopUpdatingLocation();
  imagePickerControllerReturnImageResult();
}

// Sends the answer that processImage put off, using the options and callback id of the stored
// picker. With no picker nothing is sent, but the request is still closed.
void ODLCamera::imagePickerControllerReturnImageResult() {
  const auto picker = pickerController();
  std::optional<Bytes> data;
  std::optional<Dictionary> metadata;
  {
    std::lock_guard lock(mutex_);
    data = data_;
    metadata = metadata_;
  }
  std::optional<ODLPluginResult> result;
  if (picker && data) {
    const ODLPictureOptions& options = picker->pictureOptions;
    // Here the EXIF group, and the GPS group if there was a fix, are written into the parked JPEG.
    const Bytes buffer = withMetadata(*data, metadata);
    if (options.destinationType == DestinationTypeDataUrl) {
      result = ODLPluginResult::resultWithStatusMessageAsString(
          ODLCommandStatus_OK, formatAsDataURI(buffer, getMimeForEncoding(options.encodingType)));
    } else {
      result = fileResult(buffer, extensionForEncoding(options.encodingType));
    }
  }
  if (picker) {
    if (const auto delegate = commandDelegate())
      delegate->sendPluginResult(result, picker->callbackId);
  }
  finishRequest();
}

void ODLCamera::finishRequest() {
  setHasPendingOperation(false);
  // All fields of the request are cleared under one lock. The picker is reset directly because
  // setPickerController would lock mutex_ again.
  std::lock_guard lock(mutex_);
  pickerController_.reset();
  data_.reset();
  metadata_.reset();
  awaitingLocation_ = false;
}

// ---- Helpers and cleanup ----

std::string ODLCamera::getMimeForEncoding(unsigned long encodingType) {
  return encodingType == EncodingTypePNG ? "image/png" : "image/jpeg";
}

// The bytes 1, 2, 3 with "image/png" give "data:image/png;base64,AQID".
std::string ODLCamera::formatAsDataURI(const Bytes& data, const std::string& mime) {
  return "data:" + mime + ";base64," + base64Encode(data);
}

std::filesystem::path ODLCamera::tempFilePath(const std::string& extension) {
  return cameraTempFilePath(extension);
}

void ODLCamera::cleanup(const ODLInvokedUrlCommand& command) {
  // Resolving links first gives the walk a plain base path, from which each entry's relative path
  // is derived.
  const std::filesystem::path directory =
      std::filesystem::weakly_canonical(platform().directories().temporary());
  bool failed = false;
  std::error_code walkError;
  std::filesystem::recursive_directory_iterator it(directory, walkError), end;
  while (!walkError && it != end) {
    const std::filesystem::path path = it->path();
    const std::string relative = path.lexically_relative(directory).string();
    // The relative path itself must begin with the prefix, so matches lie at the top of the
    // temporary directory; a prefixed file inside some other folder is kept.
    if (relative.rfind(kCameraTempFilePrefix, 0) == 0) {
      std::error_code removeError;
      // Stops the walk from descending into a directory that the next line deletes.
      if (it->is_directory(removeError)) it.disable_recursion_pending();
      std::filesystem::remove_all(path, removeError);
      if (removeError) {
        log(strprintf("Failed to delete: %s (error: %s)", path.c_str(),
                      removeError.message().c_str()));
        // One entry that cannot be deleted does not end the walk; the failure is remembered and
        // reported once at the end.
        failed = true;
      }
    }
    // This form reports an error through walkError, which ends the loop, where the ++ operator
    // would throw.
    it.increment(walkError);
  }
  sendResult(failed ? ODLPluginResult::resultWithStatusMessageAsString(
                          ODLCommandStatus_IO_EXCEPTION, "One or more files failed to be deleted.")
                    : ODLPluginResult::resultWithStatus(ODLCommandStatus_OK),
             command.callbackId());
}

}  // namespace odl
