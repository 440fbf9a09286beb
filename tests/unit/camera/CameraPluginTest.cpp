/*
 * Runs the camera plugin from request to answer against a simulated picker, permissions, dialogs,
 * location source and photo album. The usual path is takePicture, then pickAndSettle or a cancel,
 * then onlyAnswer or onlyMessage, which expect a single answer for the request. That answer names
 * a file or holds a data URL, and the tests decode the picture or read its metadata back instead
 * of relying on the text alone. Several tests send more than one request to the same plugin, so
 * state left over from an earlier one would show. Tests with geotagging on also have to deliver or
 * fail a position before the answer comes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "CameraTestSupport.h"
#include "base/Base64.h"
#include "plugins/camera/ImageCodec.h"
#include "plugins/camera/ImageMetadata.h"

namespace odl::test {
namespace {

// A missing group or key gives one static null Value, so the returned reference stays valid and
// absence can be checked with isNull. Otherwise the reference points into groups, which must
// outlive it; callers therefore keep the dictionary in a variable.
const Value& field(const Dictionary& groups, const char* group, const char* key) {
  static const Value missing;
  const Value* values = groups.find(group);
  const Value* value = values ? values->get(key) : nullptr;
  return value ? *value : missing;
}

// Arguments for a request: quality, destination, source, width, height, encoding.
Array request(int destination, int source, double width = 0, double height = 0, int encoding = 0) {
  // The quality is fixed at 80. A width or height of 0 becomes null, so request(1, 1) asks for a
  // file URL of an unscaled JPEG from the camera.
  Array arguments{Value(80), Value(destination), Value(source)};
  arguments.push_back(width > 0 ? Value(width) : Value());
  arguments.push_back(height > 0 ? Value(height) : Value());
  arguments.push_back(Value(encoding));
  return arguments;
}

using CameraPlugin = CameraTest;

TEST_F(CameraPlugin, CameraPictureAnswersWithAFileURLOfATemporaryCopy) {
  takePicture(request(1, 1, 40, 40));
  // Opening the picker answers nothing yet; the answer belongs to the pick.
  EXPECT_TRUE(delegate->takeAnswers().empty());
  ASSERT_EQ(services.picker->modalPresentations().size(), 1u);
  const auto& shown = services.picker->modalPresentations().front();
  EXPECT_EQ(shown.style, ModalPresentationStyle::CurrentContext);
  EXPECT_TRUE(shown.animated);
  EXPECT_EQ(shown.picker->sourceType(), ImagePickerSourceType::Camera);
  EXPECT_EQ(shown.picker->mediaTypes(), std::vector<std::string>{kUTTypeImage});
  EXPECT_TRUE(shown.picker->prefersStatusBarHidden());
  EXPECT_EQ(services.picker->statusBarUpdateCount(), 1u);
  EXPECT_FALSE(camera->hasPendingOperation());  // the presentation has completed
  ASSERT_TRUE(camera->pickerController());

  pickAndSettle(pictureInfo(jpegFixture(160, 120)));
  const auto answer = onlyAnswer();
  EXPECT_EQ(answer.callbackId, std::optional<std::string>("Camera1"));
  ASSERT_TRUE(answer.result);
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK);
  const std::string url = answer.result->message()->asString();
  // The file name carries the wall clock in whole seconds, the milliseconds cut off by the integer
  // division.
  const std::string seconds =
      std::to_string(static_cast<long long>(loop().wallClockMillis() / 1000));
  EXPECT_EQ(url, "file://" + (temporary() / ("odl_photo_" + seconds + ".jpg")).string());
  const auto picture = decodeImage(readBytes(pathOfFileURL(url)));
  ASSERT_TRUE(picture);
  // 160 by 120 has to fit into 40 by 40 with its proportions kept. The width sets the factor, 40 /
  // 160 = 0.25, and 120 becomes 30.
  EXPECT_EQ(picture->size(), (Size{40, 30}));
  EXPECT_EQ(services.picker->dismissCount(), 1u);
  EXPECT_FALSE(camera->pickerController());
  EXPECT_FALSE(camera->hasPendingOperation());
}

TEST_F(CameraPlugin, TwoPicturesInTheSameSecondKeepSeparateFiles) {
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 3; ++i) {
    takePicture(request(1, 1));
    // The widths 8, 9 and 10 tell the pictures apart, so a later picture written over an earlier
    // file would be found by its width below.
    pickAndSettle(pictureInfo(jpegFixture(8 + i, 8)));
    files.push_back(pathOfFileURL(onlyMessage()));
  }
  EXPECT_NE(files[0], files[1]);
  EXPECT_NE(files[1], files[2]);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The name that avoids the clash must still begin with "odl_photo_", since cleanup is expected
    // to remove such files and leave others alone.
    EXPECT_EQ(files[i].filename().string().rfind("odl_photo_", 0), 0u);
    const auto picture = decodeImage(readBytes(files[i]));
    ASSERT_TRUE(picture) << files[i];
    EXPECT_EQ(picture->pixelWidth(), static_cast<int>(8 + i));
  }
}

TEST_F(CameraPlugin, DataURLsCarryJpegAndPngBytes) {
  struct Case {
    int encoding;
    std::string prefix;
    ImageFileType type;
  };
  for (const Case& c : {Case{0, "data:image/jpeg;base64,", ImageFileType::JPEG},
                        Case{1, "data:image/png;base64,", ImageFileType::PNG}}) {
    // The source is a PNG in both rounds, so the JPEG round shows that the bytes are encoded anew
    // and not passed through. Fitting 40 by 20 into 20 by 20 halves both sides.
    takePicture(request(0, 0, 20, 20, c.encoding));
    pickAndSettle(pictureInfo(pngFixture(40, 20)));
    const std::string url = onlyMessage();
    // Only the start of the URL is printed on failure, as the rest is the whole picture in base64.
    ASSERT_EQ(url.rfind(c.prefix, 0), 0u) << url.substr(0, 40);
    const auto bytes = base64Decode(url.substr(c.prefix.size()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(imageFileTypeOf(*bytes), c.type);
    const auto picture = decodeImage(*bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (Size{20, 10}));
  }
}

TEST_F(CameraPlugin, PngFilesAndUnknownEncodings) {
  // The reverse of the case above: a JPEG is picked and PNG is asked for, and both the extension
  // and the bytes must follow the request.
  takePicture(request(1, 2, 0, 0, 1));
  pickAndSettle(pictureInfo(jpegFixture(10, 10)));
  const auto file = pathOfFileURL(onlyMessage());
  EXPECT_EQ(file.extension(), ".png");
  EXPECT_EQ(imageFileTypeOf(readBytes(file)), ImageFileType::PNG);

  // getMimeForEncoding falls back to JPEG for 7, but a request with that encoding produces no
  // picture. It is still answered under its callback id and the operation ends.
  takePicture(request(1, 2, 0, 0, 7));
  pickAndSettle(pictureInfo(jpegFixture(10, 10)));
  const auto answer = onlyAnswer();
  EXPECT_FALSE(answer.result);  // no result object: the page gets "no result"
  EXPECT_EQ(answer.callbackId, std::optional<std::string>("Camera1"));
  EXPECT_FALSE(camera->hasPendingOperation());
}

TEST_F(CameraPlugin, FileURLsPassThroughTheURLTransformer) {
  delegate->setUrlTransformer(
      [](const std::string& url) { return "app://localhost/_app_file_" + url.substr(7); });
  takePicture(request(1, 1));
  pickAndSettle(pictureInfo(jpegFixture(4, 4)));
  EXPECT_EQ(onlyMessage().rfind("app://localhost/_app_file_/", 0), 0u);
}

TEST_F(CameraPlugin, LibraryPickKeepsTheAssetsExifAndTellsTheTrueOrientation) {
  // Orientation 6 means that the stored bitmap must be turned by 90 degrees to be upright. The
  // answer must keep the other values but not this one, because the pixels themselves get turned.
  const Dictionary groups{
      {kCGImagePropertyTIFFDictionary,
       Value(Dictionary{{"Make", Value("Ondrel")}, {"Orientation", Value(6)}})},
      {kCGImagePropertyExifDictionary,
       Value(Dictionary{{"DateTimeOriginal", Value("2023:01:02 03:04:05")}})},
      {kCGImagePropertyGPSDictionary,
       Value(Dictionary{{"LatitudeRef", Value("N")}, {"Latitude", Value(48.85)}})}};
  const Bytes original = jpegFixture(12, 8, groups);
  PhotoAsset asset;
  asset.identifier = "A1";
  asset.url = photoAssetURL("A1", "JPG");
  // The original bytes are registered under the asset's identifier; the asset in the info below
  // carries the same identifier, which links the pick to its metadata.
  services.picker->setAssetData("A1", original);
  ImagePickerInfo info = pictureInfo(original);
  info.asset = asset;

  // quality, destination, source, width, height, encoding, media, editing, orientation fix
  takePicture({Value(90), Value(1), Value(0), Value(), Value(), Value(0), Value(0), Value(false),
               Value(true)});
  pickAndSettle(info);
  const auto file = pathOfFileURL(onlyMessage());
  const Dictionary written = groupsOfFile(file);
  EXPECT_EQ(field(written, kCGImagePropertyTIFFDictionary, "Make").asString(), "Ondrel");
  EXPECT_EQ(field(written, kCGImagePropertyExifDictionary, "DateTimeOriginal").asString(),
            "2023:01:02 03:04:05");
  // EXIF stores coordinates as fractions, so the value read back may differ slightly from 48.85.
  EXPECT_NEAR(field(written, kCGImagePropertyGPSDictionary, "Latitude").asDouble(), 48.85, 1e-6);
  // Redrawn upright: the stored bitmap is portrait and says so.
  EXPECT_EQ(field(written, kCGImagePropertyTIFFDictionary, "Orientation").asInt(), 1);
  // The stored bitmap is 12 wide and 8 high. Turned upright it is 8 wide, so this width proves
  // that the pixels were redrawn and not just relabelled.
  EXPECT_EQ(written.find(kCGImagePropertyPixelWidth)->asInt(), 8);
  EXPECT_TRUE(logs.containsSubstring("Metadata of selected image{"));
  ASSERT_TRUE(camera->metadata());  // kept after a library answer

  // The next library pick without an asset does not inherit the earlier metadata.
  takePicture(request(1, 0));
  pickAndSettle(pictureInfo(jpegFixture(6, 6)));
  const Dictionary next = groupsOfFile(pathOfFileURL(onlyMessage()));
  // The GPS group is the telling one: it can only have come from the first picture.
  EXPECT_FALSE(next.contains(kCGImagePropertyGPSDictionary));
  EXPECT_FALSE(camera->metadata());
}

TEST_F(CameraPlugin, UnreadableAssetMetadataIsLoggedAndThePictureStillAnswered) {
  ImagePickerInfo info = pictureInfo(jpegFixture(6, 6));
  // No bytes were registered for "gone", so reading this asset's metadata fails. The picked
  // picture is in the info itself, which is why an answer is still possible.
  info.asset = PhotoAsset{"gone", photoAssetURL("gone", "JPG"), "IMG.JPG", "image/jpeg", 0, {}};
  takePicture(request(1, 0));
  pickAndSettle(info);
  EXPECT_TRUE(logs.contains("Can't read image metadata"));
  EXPECT_EQ(onlyAnswer().result->status(), ODLCommandStatus_OK);
}

TEST_F(CameraPlugin, EditedPictureIsUsedWhenEditingIsAllowed) {
  ImagePickerInfo info = pictureInfo(jpegFixture(10, 10));
  // The edited picture is 5 wide and the original 10, so the width of the answer tells which of
  // them was used.
  info.editedImage = jpegFixture(5, 5);
  takePicture({Value(50), Value(1), Value(1), Value(), Value(), Value(0), Value(0), Value(true)});
  EXPECT_TRUE(services.picker->currentPicker()->allowsEditing());
  pickAndSettle(info);
  EXPECT_EQ(decodeImage(readBytes(pathOfFileURL(onlyMessage())))->pixelWidth(), 5);
}

TEST_F(CameraPlugin, AlbumGetsTheProcessedPicture) {
  takePicture({Value(50), Value(1), Value(1), Value(30), Value(30), Value(0), Value(0),
               Value(false), Value(false), Value(true)});
  pickAndSettle(pictureInfo(jpegFixture(60, 30)));
  EXPECT_EQ(onlyAnswer().result->status(), ODLCommandStatus_OK);
  const auto saved = services.album->saved();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].extension, "jpg");
  // 60 by 30 fitted into 30 by 30 gives 30 by 15: the album receives the scaled picture, not the
  // one that was picked.
  EXPECT_EQ(decodeImage(saved[0].encoded)->size(), (Size{30, 15}));
}

// Geotagging is switched on in the settings before any request. A camera picture with metadata
// then waits for a position, and each test decides how that wait ends.
class GeotaggedCamera : public CameraTest {
 protected:
  GeotaggedCamera() { delegate->mutableSettings().set("camerausesgeolocation", Value(true)); }
  void takeGeotaggedPicture() {
    takePicture(request(1, 1));
    ImagePickerInfo info = pictureInfo(jpegFixture(16, 12));
    // Only the Exif group is meant to reach the written file. The TIFF group is there so that a
    // test can prove it was left out.
    info.mediaMetadata = Dictionary{
        {kCGImagePropertyExifDictionary,
         Value(Dictionary{{"DateTimeOriginal", Value("2024:02:03 04:05:06")}})},
        {kCGImagePropertyTIFFDictionary, Value(Dictionary{{"Make", Value("NotCopied")}})}};
    pickAndSettle(info);
  }
};

TEST_F(GeotaggedCamera, PositionArrivesAndIsWrittenAsGps) {
  takeGeotaggedPicture();
  EXPECT_TRUE(delegate->takeAnswers().empty());  // waits for the position
  const auto manager = services.location->updatingManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->desiredAccuracy(), kCLLocationAccuracyNearestTenMeters);
  EXPECT_EQ(manager->authorizationRequests(), 1u);

  // 2024-02-03 04:05:06.789 UTC, south and west, below sea level.
  manager->deliver(Location{-33.8568, -70.6483, -12.5, 1706933106789.0});
  loop().runUntilIdle();
  // One position is enough; location updates must stop once it has been used.
  EXPECT_FALSE(manager->isUpdating());
  const auto file = pathOfFileURL(onlyMessage());
  const Dictionary written = groupsOfFile(file);
  EXPECT_EQ(field(written, kCGImagePropertyGPSDictionary, "LatitudeRef").asString(), "S");
  // EXIF keeps the sign in the reference and the size in the value: -33.8568 becomes "S" with
  // 33.8568, and the altitude of -12.5 becomes reference 1 with 12.5.
  EXPECT_NEAR(field(written, kCGImagePropertyGPSDictionary, "Latitude").asDouble(), 33.8568, 1e-5);
  EXPECT_EQ(field(written, kCGImagePropertyGPSDictionary, "LongitudeRef").asString(), "W");
  EXPECT_NEAR(field(written, kCGImagePropertyGPSDictionary, "Longitude").asDouble(), 70.6483, 1e-5);
  EXPECT_EQ(field(written, kCGImagePropertyGPSDictionary, "AltitudeRef").asInt(), 1);
  EXPECT_NEAR(field(written, kCGImagePropertyGPSDictionary, "Altitude").asDouble(), 12.5, 1e-5);
  // The position's time is split in UTC into a time of day and a date. Its 789 milliseconds appear
  // as .789000, with six decimals.
  EXPECT_EQ(field(written, kCGImagePropertyGPSDictionary, "TimeStamp").asString(),
            "04:05:06.789000");
  EXPECT_EQ(field(written, kCGImagePropertyGPSDictionary, "DateStamp").asString(), "2024:02:03");
  EXPECT_EQ(field(written, kCGImagePropertyExifDictionary, "DateTimeOriginal").asString(),
            "2024:02:03 04:05:06");
  // The picker's TIFF group held "NotCopied"; a null here shows that it was dropped.
  EXPECT_TRUE(field(written, kCGImagePropertyTIFFDictionary, "Make").isNull());
  EXPECT_FALSE(camera->pickerController());
  // The encoded picture was held while the position was awaited and must be released once the
  // answer has gone out.
  EXPECT_FALSE(camera->data());
  EXPECT_FALSE(camera->hasPendingOperation());
}

TEST_F(GeotaggedCamera, FailedPositionAnswersWithTheExifGroupOnly) {
  takeGeotaggedPicture();
  // A failed position must not lose the picture: the request is answered as before, just without a
  // GPS group.
  services.location->updatingManager()->fail("denied");
  loop().runUntilIdle();
  const Dictionary written = groupsOfFile(pathOfFileURL(onlyMessage()));
  EXPECT_FALSE(written.contains(kCGImagePropertyGPSDictionary));
  EXPECT_EQ(field(written, kCGImagePropertyExifDictionary, "DateTimeOriginal").asString(),
            "2024:02:03 04:05:06");
}

TEST_F(GeotaggedCamera, NorthernEasternFixAboveSeaLevelAndNoAltitude) {
  const Dictionary above = ODLCamera::gpsDictionaryForLocation(Location{10.5, 20.25, 30, 0});
  EXPECT_EQ(above.find("LatitudeRef")->asString(), "N");
  EXPECT_EQ(above.find("LongitudeRef")->asString(), "E");
  // The altitude reference is text at this stage, while the test above reads it back from the
  // written file as an integer.
  EXPECT_EQ(above.find("AltitudeRef")->asString(), "0");
  EXPECT_EQ(above.find("TimeStamp")->asString(), "00:00:00.000000");
  EXPECT_EQ(above.find("DateStamp")->asString(), "1970:01:01");
  // A location given without an altitude writes neither key, since a reference without a value
  // would say nothing.
  const Dictionary unknownAltitude = ODLCamera::gpsDictionaryForLocation(Location{1, 2});
  EXPECT_FALSE(unknownAltitude.contains("Altitude"));
  EXPECT_FALSE(unknownAltitude.contains("AltitudeRef"));
}

TEST_F(GeotaggedCamera, DataURLAndMissingLocationSource) {
  // Without a location service no position or failure can ever arrive, so the plugin must answer
  // at once although geotagging is on. No position is delivered here before the answer is read.
  sim().provide<LocationService>(nullptr);
  takePicture(request(0, 1));
  ImagePickerInfo info = pictureInfo(jpegFixture(4, 4));
  info.mediaMetadata = Dictionary{};
  pickAndSettle(info);
  const std::string url = onlyMessage();
  EXPECT_EQ(url.rfind("data:image/jpeg;base64,", 0), 0u);
}

TEST_F(CameraPlugin, UnavailableSourceAnswersNoCamera) {
  services.picker->setSourceAvailable(ImagePickerSourceType::Camera, false);
  // With no arguments the source defaults to 1, the camera, which is the source made unavailable
  // above.
  takePicture({});
  EXPECT_TRUE(logs.contains("Camera.getPicture: source type 1 not available."));
  const auto answer = onlyAnswer();
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR);
  EXPECT_EQ(answer.result->message()->asString(), "No camera available");
  EXPECT_FALSE(camera->hasPendingOperation());
  EXPECT_TRUE(services.picker->modalPresentations().empty());
}

TEST_F(CameraPlugin, RefusedPermissionOffersTheSettingsPage) {
  struct Case {
    int source;
    std::function<void()> refuse;
    std::string button;
    std::string message;
  };
  const std::string cameraText =
      "Access to the camera has been prohibited; please enable it in the Settings app to "
      "continue.";
  const std::string libraryText =
      "Access to the camera roll has been prohibited; please enable it in the Settings to "
      "continue.";
  // Each source is refused in two ways: by a status that already stands, and by the user's answer
  // when the status is not determined yet. Limited library access counts as refused. Sources 0 and
  // 2 share the library's permission and text, and each button is pressed for both permissions.
  const Case cases[] = {
      {1, [&] { services.cameraAuthorization->setStatus(AuthorizationStatus::Denied); }, "OK",
       cameraText},
      {1,
       [&] {
         services.cameraAuthorization->setStatus(AuthorizationStatus::NotDetermined);
         services.cameraAuthorization->setRequestAnswer(false);
       },
       "Settings", cameraText},
      {0, [&] { services.libraryAuthorization->setStatus(AuthorizationStatus::Limited); }, "OK",
       libraryText},
      {2,
       [&] {
         services.libraryAuthorization->setStatus(AuthorizationStatus::NotDetermined);
         services.libraryAuthorization->setRequestAnswer(AuthorizationStatus::Denied);
       },
       "Settings", libraryText},
  };
  for (const auto& c : cases) {
    c.refuse();
    // The list of opened URLs grows across the cases, so only the difference counts for the
    // current one.
    const std::size_t openedBefore = sim().simApplication().openedURLs().size();
    takePicture(request(1, c.source));
    const auto alert = dialogs->pendingAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, std::optional<std::string>("Test"));
    EXPECT_EQ(alert->message, c.message);
    ASSERT_EQ(alert->buttons.size(), 2u);
    EXPECT_EQ(alert->buttons[0].title, "OK");
    EXPECT_EQ(alert->buttons[1].title, "Settings");
    // The page gets its error only after a button has been pressed.
    EXPECT_TRUE(delegate->takeAnswers().empty());
    ASSERT_TRUE(dialogs->pressButton(c.button));
    loop().runUntilIdle();
    const auto answer = onlyAnswer();
    EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR);
    // A refused library gives the page the same message as a refused camera; only the text of the
    // alert differs.
    EXPECT_EQ(answer.result->message()->asString(), "has no access to camera");
    const auto& opened = sim().simApplication().openedURLs();
    EXPECT_EQ(opened.size() - openedBefore, c.button == "Settings" ? 1u : 0u);
    if (c.button == "Settings") {
      EXPECT_EQ(opened.back(), "app-settings:");
    }
    EXPECT_FALSE(camera->hasPendingOperation());
    EXPECT_FALSE(camera->pickerController());
  }
  EXPECT_TRUE(services.picker->modalPresentations().empty());
}

TEST_F(CameraPlugin, RefusedPermissionOffersNoSettingsButtonWhereNoSettingsPageExists) {
  // Where the scheme cannot be opened, a "Settings" button would lead nowhere, so the alert has
  // "OK" alone.
  sim().simApplication().setCanOpenScheme("app-settings", false);
  services.cameraAuthorization->setStatus(AuthorizationStatus::Denied);
  takePicture(request(1, 1));
  const auto alert = dialogs->pendingAlert();
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->buttons.size(), 1u);
  EXPECT_EQ(alert->buttons[0].title, "OK");
  ASSERT_TRUE(dialogs->pressButton("OK"));
  loop().runUntilIdle();
  EXPECT_EQ(onlyAnswer().result->status(), ODLCommandStatus_ERROR);
}

TEST_F(CameraPlugin, CancelAnswersByTheSourceAndTheCameraPermission) {
  takePicture(request(1, 0));
  ASSERT_TRUE(services.picker->cancel());
  loop().runUntilIdle();
  EXPECT_EQ(onlyMessage(), "No Image Selected");

  takePicture(request(1, 1));
  // The permission is withdrawn while the picker is already open, which shows that it is read at
  // the time of the cancel and not remembered from the request.
  services.cameraAuthorization->setStatus(AuthorizationStatus::Denied);
  ASSERT_TRUE(services.picker->cancel());
  loop().runUntilIdle();
  EXPECT_EQ(onlyMessage(), "has no access to camera");
  EXPECT_FALSE(camera->pickerController());
}

TEST_F(CameraPlugin, TabletLibraryPickerIsAPopoverPlacedByTheOptions) {
  sim().simApplication().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
  const Dictionary placement{{"x", Value(10)},
                             {"y", Value(20)},
                             {"width", Value(30)},
                             {"height", Value(40)},
                             {"arrowDir", Value(3)},
                             {"popoverWidth", Value(300)},
                             {"popoverHeight", Value(400)}};
  takePicture({Value(50), Value(1), Value(0), Value(), Value(), Value(0), Value(0), Value(false),
               Value(false), Value(false), Value(placement)});
  // On a tablet the library picker must not also be shown modally.
  EXPECT_TRUE(services.picker->modalPresentations().empty());
  const auto popover = services.picker->currentPopover();
  ASSERT_TRUE(popover);
  ASSERT_EQ(popover->presentations().size(), 1u);
  const auto& shown = popover->presentations().front();
  EXPECT_EQ(shown.rect, (Rect{10, 20, 30, 40}));
  // The requested arrow value 3 is not a single direction, so it becomes 15, any direction.
  EXPECT_EQ(shown.arrowDirections, 15u);
  EXPECT_TRUE(shown.animated);
  EXPECT_EQ(shown.view.lock(), engine->rootView());  // the web view's superview
  EXPECT_FALSE(camera->hasPendingOperation());
  ASSERT_EQ(services.picker->shownScreens().size(), 1u);
  EXPECT_EQ(services.picker->shownScreens()[0].preferredContentSize, (Size{300, 400}));

  // Only x is given. The other values return to the defaults, giving {50, 32, 320, 480}, and do
  // not keep the 20, 30 and 40 of the first placement.
  run("repositionPopover", {Value(Dictionary{{"x", Value(50)}})});
  ASSERT_EQ(popover->presentations().size(), 2u);
  // Moving the popover means hiding it without animation and presenting the same one again, hence
  // one dismissal and two presentations.
  EXPECT_EQ(popover->dismissals(), std::vector<bool>{false});
  EXPECT_EQ(popover->presentations()[1].rect, (Rect{50, 32, 320, 480}));

  popover->dismissByUser();
  loop().runUntilIdle();
  // Closing the popover answers in lower case, unlike the "No Image Selected" of a cancelled
  // picker, so a page that compares texts meets both.
  EXPECT_EQ(onlyMessage(), "no image selected");
  EXPECT_FALSE(popover->hasDelegate());
  EXPECT_FALSE(popover->isPopoverVisible());

  // Once hidden, repositioning does nothing.
  run("repositionPopover", {Value(Dictionary{})});
  EXPECT_EQ(popover->presentations().size(), 2u);
}

TEST_F(CameraPlugin, TabletPickFromAPopoverAndCameraOrPhoneStayModal) {
  sim().simApplication().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
  takePicture(request(1, 2));
  const auto popover = services.picker->currentPopover();
  ASSERT_TRUE(popover);
  pickAndSettle(pictureInfo(jpegFixture(6, 6)));
  EXPECT_EQ(onlyAnswer().result->status(), ODLCommandStatus_OK);
  // After a pick the popover closes with animation. Nothing was shown modally, so the dismiss
  // count checked below stays at 0.
  EXPECT_EQ(popover->dismissals(), std::vector<bool>{true});
  EXPECT_FALSE(popover->hasDelegate());
  EXPECT_EQ(services.picker->dismissCount(), 0u);

  takePicture(request(1, 1));  // the camera is never in a popover
  EXPECT_EQ(services.picker->modalPresentations().size(), 1u);

  sim().simApplication().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
  // Popover options and a library source are not enough on a phone; the picker stays modal, the
  // second such presentation in this test.
  takePicture({Value(50), Value(1), Value(0), Value(), Value(), Value(0), Value(0), Value(false),
               Value(false), Value(false), Value(Dictionary{{"x", Value(10)}})});
  EXPECT_EQ(services.picker->modalPresentations().size(), 2u);
}

TEST_F(CameraPlugin, VideosAreCopiedAndAnsweredAsFileURLs) {
  const auto movie = dataRoot() / "Movie.MOV";
  std::ofstream(movie) << "movie bytes";
  // The last argument is the media type: 1 asks for movies only, and 2, used further down, for
  // pictures and movies.
  takePicture({Value(50), Value(1), Value(0), Value(), Value(), Value(0), Value(1)});
  const auto picker = services.picker->currentPicker();
  EXPECT_EQ(picker->mediaTypes(), std::vector<std::string>{kUTTypeMovie});
  EXPECT_EQ(services.picker->shownScreens().back().title, "Videos");

  ImagePickerInfo info;
  info.mediaType = kUTTypeMovie;
  info.mediaURL = "file://" + movie.string();
  pickAndSettle(info);
  const auto copy = pathOfFileURL(onlyMessage());
  EXPECT_EQ(copy.parent_path(), temporary());
  // The extension is taken over from the movie with its letter case.
  EXPECT_EQ(copy.extension(), ".MOV");
  EXPECT_EQ(readFile(copy), "movie bytes");

  // The operating system's own version (a distribution's "12") does not bring back the
  // older platforms' answer of the picked URL itself.
  sim().simApplication().setSystemVersion("12");
  takePicture({Value(50), Value(1), Value(0), Value(), Value(), Value(0), Value(2)});
  EXPECT_EQ(services.picker->currentPicker()->mediaTypes(),
            (std::vector<std::string>{kUTTypeImage, kUTTypeMovie}));
  // The same info is picked a second time, which works only because the movie was copied and not
  // moved away.
  pickAndSettle(info);
  EXPECT_EQ(pathOfFileURL(onlyMessage()).parent_path(), temporary());
}

TEST_F(CameraPlugin, MissingMovieIsAnIOErrorNotAURL) {
  takePicture({Value(50), Value(1), Value(0), Value(), Value(), Value(0), Value(1)});
  ImagePickerInfo info;
  info.mediaType = kUTTypeMovie;
  // No file exists at this path, so the copy fails. The page must get the I/O status and not a URL
  // that leads to nothing.
  info.mediaURL = "file://" + (dataRoot() / "nothing.mov").string();
  pickAndSettle(info);
  EXPECT_EQ(onlyAnswer().result->status(), ODLCommandStatus_IO_EXCEPTION);
}

TEST_F(CameraPlugin, CleanupRemovesOnlyTheCamerasFiles) {
  // With nothing of its own to remove, cleanup still succeeds, and it answers without a message.
  run("cleanup");
  auto answer = onlyAnswer();
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK);
  EXPECT_FALSE(answer.result->message());

  const auto tmp = temporary();
  // Two conditions have to hold for removal: the "odl_photo_" prefix and a place directly in the
  // temporary directory. other.jpg fails the first and keep/odl_photo_3.jpg the second, so both
  // stay. Each stream is a temporary that closes at the end of its statement, so the files are
  // complete before cleanup runs.
  std::filesystem::create_directories(tmp / "keep");
  std::ofstream(tmp / "odl_photo_1.jpg") << "a";
  std::ofstream(tmp / "odl_photo_2_1.png") << "b";
  std::ofstream(tmp / "other.jpg") << "c";
  std::ofstream(tmp / "keep" / "odl_photo_3.jpg") << "d";
  run("cleanup");
  answer = onlyAnswer();
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_OK);
  EXPECT_FALSE(std::filesystem::exists(tmp / "odl_photo_1.jpg"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "odl_photo_2_1.png"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "other.jpg"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "keep" / "odl_photo_3.jpg"));
}

TEST_F(CameraPlugin, UnreadablePickedPictureIsAnError) {
  takePicture(request(1, 1));
  // These four bytes are no image format, so decoding fails after the pick. The failure must still
  // produce an answer and end the operation.
  pickAndSettle(pictureInfo(Bytes{'n', 'o', 'p', 'e'}));
  const auto answer = onlyAnswer();
  EXPECT_EQ(answer.result->status(), ODLCommandStatus_ERROR);
  EXPECT_FALSE(camera->hasPendingOperation());
}

}  // namespace
}  // namespace odl::test
