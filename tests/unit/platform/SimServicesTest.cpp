// The simulated platform installs every service in one call, and hands back the objects it
// installed.

#include <gtest/gtest.h>

#include "platform/sim/SimServices.h"
#include "support/TestSupport.h"

namespace odl::test {
namespace {

// The fixture adds nothing of its own; the separate name groups these checks in the test report.
class SimServicesTest : public SimTest {};

// The returned struct and the platform's lookup must name the same objects. A test can then set up
// a service through the struct and know that code calling service<T>() meets that very object.
TEST_F(SimServicesTest, EveryServiceIsInstalledAndHandedBack) {
  const SimServices services = installSimServices(sim());
  EXPECT_EQ(sim().service<Dialogs>(), services.dialogs);
  EXPECT_EQ(sim().service<ImagePicker>(), services.camera.picker);
  EXPECT_EQ(sim().service<LocationService>(), services.camera.location);
  EXPECT_EQ(sim().service<DeviceInfo>(), services.device.device);
  EXPECT_EQ(sim().service<MailComposer>(), services.device.mail);
  EXPECT_EQ(sim().service<BrowserViews>(), services.browserViews);
  EXPECT_EQ(sim().service<StatusBar>(), services.screenChrome.statusBar);
  EXPECT_EQ(sim().service<ToastOverlay>(), services.screenChrome.toasts);
  EXPECT_EQ(sim().service<PushClient>(), services.push);
  EXPECT_EQ(sim().service<GoogleSignInClient>(), services.googleSignIn);
  EXPECT_EQ(sim().service<AppleIDAuthorization>(), services.appleID);
  // These services are not compared with a handle from the struct, so it is enough that a lookup
  // finds something. Each result becomes a bool first because the pointers have different types
  // and could not share one initializer list.
  for (const bool present :
       {sim().service<CaptureDeviceAuthorization>() != nullptr,
        sim().service<PhotoLibraryAuthorization>() != nullptr,
        sim().service<SavedPhotosAlbum>() != nullptr, sim().service<SystemSound>() != nullptr,
        sim().service<ReachabilityService>() != nullptr,
        sim().service<ApplicationBadge>() != nullptr,
        sim().service<BadgeAuthorization>() != nullptr, sim().service<DocumentPicker>() != nullptr,
        sim().service<DocumentInteraction>() != nullptr,
        sim().service<KeyboardPanel>() != nullptr}) {
    EXPECT_TRUE(present);
  }
  EXPECT_EQ(sim().service<PhoneEmulation>(), nullptr);  // only with a device profile
}

}  // namespace
}  // namespace odl::test
