/*
 * Offers one action that plays the vibration sound through the platform's SystemSound service, and
 * does nothing when that service is absent.
 */
#include "plugins/device/ODLVibration.h"

#include "bridge/ODLClassRegistry.h"
#include "platform/DeviceInfo.h"
#include "platform/Platform.h"

namespace odl {

ODL_REGISTER_CLASS(ODLVibration)

ODLVibration::ODLVibration() {
  registerAction("vibrate", &ODLVibration::vibrate);
}

void ODLVibration::vibrate(const ODLInvokedUrlCommand&) {
  if (const auto sound = platform().service<SystemSound>()) {
    sound->playSystemSound(kSystemSoundID_Vibrate);
  }
}

}  // namespace odl
