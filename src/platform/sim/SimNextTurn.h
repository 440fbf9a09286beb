#pragma once
// Answers of the simulated services come on a later run-loop turn, as the real ones do.

#include <functional>
#include <utility>

#include "platform/Platform.h"

namespace odl {

// Runs `task` on the next turn of the current platform's loop (at once without a platform).
inline void postToNextTurn(std::function<void()> task) {
  if (hasPlatform()) {
    platform().runLoop().post(std::move(task));
  } else {
    task();
  }
}

}  // namespace odl
