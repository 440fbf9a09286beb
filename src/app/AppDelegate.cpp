#include "app/AppDelegate.h"

#include "app/MainViewController.h"

namespace odl {

bool AppDelegate::didFinishLaunching(const Dictionary& launchOptions) {
  setViewController(ODLViewController::create<MainViewController>());
  return ODLAppDelegate::didFinishLaunching(launchOptions);
}

}  // namespace odl
