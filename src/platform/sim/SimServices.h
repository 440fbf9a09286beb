#pragma once
// Every service of the simulated platform, listed and installed in one place, as
// installDesktopServices (cli/DesktopServices.h) does for the desktop. A test that drives
// one area installs that area's services alone (installSimCameraServices, ...);
// installSimServices installs all of them and hands back each simulated object.

#include <memory>
#include <optional>

#include "platform/DeviceProfile.h"
#include "platform/sim/SimAppleIDAuthorization.h"
#include "platform/sim/SimBrowserViews.h"
#include "platform/sim/SimCamera.h"
#include "platform/sim/SimDevice.h"
#include "platform/sim/SimDialogs.h"
#include "platform/sim/SimGoogleSignIn.h"
#include "platform/sim/SimPushClient.h"
#include "platform/sim/SimScreenChrome.h"

namespace odl {

class SimPlatform;

struct SimServices {
  std::shared_ptr<SimDialogs> dialogs;
  SimCameraServices camera;  // image picker, authorizations, location, saved photos
  SimDeviceServices device;  // device facts, sound, reachability, mail, badge, documents
  std::shared_ptr<SimBrowserViews> browserViews;
  SimScreenChrome screenChrome;  // status bar, keyboard, toasts (and the emulated phone)
  std::shared_ptr<SimPushClient> push;
  std::shared_ptr<SimGoogleSignIn> googleSignIn;
  std::shared_ptr<SimAppleIDAuthorization> appleID;
};

SimServices installSimServices(SimPlatform& sim,
                               const std::optional<DeviceProfile>& profile = std::nullopt);

}  // namespace odl
