/*
 * Makes the launch view, if there is one, opaque after the base class's own load step.
 */
#include "app/MainViewController.h"

namespace odl {

void MainViewController::viewDidLoad() {
  ODLViewController::viewDidLoad();
  if (const auto launch = launchView()) launch->setAlpha(1);
}

}  // namespace odl
