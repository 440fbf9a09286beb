/*
 * Passes the launch options to the hooks first, installs a MainViewController, then hands over to
 * the base class.
 */
#include "app/AppDelegate.h"

#include "app/MainViewController.h"
#include "app/PreLaunchHooks.h"

namespace odl {

bool AppDelegate::didFinishLaunching(const Dictionary& launchOptions) {
  runPreLaunchHooks(launchOptions);
  setViewController(ODLViewController::create<MainViewController>());
  return ODLAppDelegate::didFinishLaunching(launchOptions);
}

}  // namespace odl
