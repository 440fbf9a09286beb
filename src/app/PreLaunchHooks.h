#pragma once
// The hooks the application entry runs at launch before the application delegate's own
// launch handling (the push library's initialisation, for one). One explicit list, in
// the order the hooks run.

#include "base/Value.h"

namespace odl {

using PreLaunchHook = void (*)(const Dictionary& launchOptions);

// Runs every hook of the list with the launch options.
void runPreLaunchHooks(const Dictionary& launchOptions);

}  // namespace odl
