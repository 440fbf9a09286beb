/*
 * Calls the functions of a fixed table in array order, passing each the same launch options.
 */
#include "app/PreLaunchHooks.h"

#include "plugins/push/OneSignalPush.h"

namespace odl {
namespace {

// Entries are called without a null check.
constexpr PreLaunchHook kPreLaunchHooks[] = {
    &OneSignalPush::oneSignalApplication,
};

}  // namespace

void runPreLaunchHooks(const Dictionary& launchOptions) {
  for (const PreLaunchHook hook : kPreLaunchHooks) hook(launchOptions);
}

}  // namespace odl
