/*
 * Runs each area's installer in turn on the one platform passed in and gathers what they return
 * into a single struct; the optional device profile reaches the screen chrome installer alone.
 */
#include "platform/sim/SimServices.h"

#include "platform/sim/SimPlatform.h"

namespace odl {

SimServices installSimServices(SimPlatform& sim, const std::optional<DeviceProfile>& profile) {
  SimServices services;
  services.dialogs = SimDialogs::install(sim);
  services.camera = installSimCameraServices(sim);
  services.device = installSimDeviceServices(sim);
  services.browserViews = installSimBrowserViews(sim);
  services.screenChrome = installSimScreenChrome(sim, profile);
  services.push = installSimPushClient(sim);
  services.googleSignIn = installSimGoogleSignIn(sim);
  services.appleID = installSimAppleIDAuthorization(sim);
  return services;
}

}  // namespace odl
