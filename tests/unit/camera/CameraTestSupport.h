#pragma once
// Drives the camera plugin on the simulated platform: a command delegate that records
// every answer, an engine whose web view sits in a root view (popovers are placed in the
// web view's superview), the simulated camera services and fixture pictures drawn here.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "bridge/ODLClassRegistry.h"
#include "bridge/ODLCommandDelegate.h"
#include "bridge/ODLInvokedUrlCommand.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/sim/SimCamera.h"
#include "platform/sim/SimDialogs.h"
#include "plugins/camera/CameraImage.h"
#include "plugins/camera/ODLCamera.h"
#include "support/FakeEngine.h"
#include "support/RecordingDelegate.h"
#include "support/TestSupport.h"

namespace odl::test {

// A picture of `width` x `height` pixels where pixel (x, y) has the colour pixelColour(x, y).
CameraImage patternImage(int width, int height,
                         ImageOrientation orientation = ImageOrientation::Up);
std::uint32_t pixelColour(int x, int y);
// The ARGB word of a pixel.
std::uint32_t pixelAt(const CameraImage& image, int x, int y);
// A JPEG fixture (with the given EXIF groups; empty: a plain picture of the encoder).
Bytes jpegFixture(int width, int height, const Dictionary& exifGroups = {});
Bytes pngFixture(int width, int height);
Bytes readBytes(const std::filesystem::path& path);
// The EXIF, TIFF and GPS groups of a picture, read back with libexif.
Dictionary groupsOfFile(const std::filesystem::path& path);

class CameraTest : public SimTest {
 protected:
  CameraTest();
  ~CameraTest() override;

  // Runs takePicture with `arguments` until the picker is shown (or the request answered).
  void takePicture(Array arguments, const std::string& callbackId = "Camera1");
  // Runs any action and the work it schedules.
  void run(const std::string& action, Array arguments = {},
           const std::string& callbackId = "Camera2");
  // The single answer given so far (fails the test when there is not exactly one).
  RecordingDelegate::Answer onlyAnswer();
  std::string onlyMessage();  // the string message of the single answer
  std::filesystem::path temporary() const;
  // A picture info as a pick of the camera or the library delivers it.
  static ImagePickerInfo pictureInfo(Bytes picture);
  void pickAndSettle(const ImagePickerInfo& info);
  // The file system path of a file:// URL.
  static std::filesystem::path pathOfFileURL(const std::string& url);

  LogCapture logs;
  SimCameraServices services;
  std::shared_ptr<SimDialogs> dialogs;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // An engine whose web view sits in a root view (popovers are placed in the superview).
  std::shared_ptr<FakeEngine> engine =
      std::make_shared<FakeEngine>(FakeEngine::Options{.inRootView = true});
  std::shared_ptr<ODLCamera> camera;
};

}  // namespace odl::test
