#pragma once
// The application's delegate: runs the pre-launch hooks, then chooses the application's own
// host class.

#include "app/ODLAppDelegate.h"

namespace odl {

class AppDelegate : public ODLAppDelegate {
 public:
  bool didFinishLaunching(const Dictionary& launchOptions) override;
};

}  // namespace odl
