/*
 * Runs a task so that whatever it throws ends as a log line.
 */
#include "platform/RunLoop.h"

#include <exception>
#include <string>

#include "base/Log.h"

namespace odl {

void runTaskGuarded(const RunLoop::Task& task, std::string_view where) noexcept {
  // Calling an empty std::function would throw and be logged as a failure.
  if (!task) return;
  try {
    task();
  } catch (const std::exception& e) {
    log("ERROR: a " + std::string(where) + " failed with an exception: " + e.what());
  } catch (...) {
    log("ERROR: a " + std::string(where) + " failed with an exception.");
  }
}

}  // namespace odl
