#pragma once
// The main run loop and the background pool. Every backend provides one: the simulated
// backend has a virtual clock that tests advance; the GTK backend runs on GLib's main loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace odl {

class RunLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;

  virtual ~RunLoop() = default;

  // Runs `task` on the main thread on a later turn of the loop. Callable from any thread.
  virtual void post(Task task) = 0;
  // Runs `task` on the main thread once `delay` has passed. Callable from any thread.
  virtual TimerId postAfter(std::chrono::milliseconds delay, Task task) = 0;
  // Cancels a timer that has not fired yet; unknown or fired ids are ignored.
  virtual void cancel(TimerId id) = 0;
  virtual bool isMainThread() const = 0;
  // Runs `task` on the default-priority background pool, asynchronously.
  virtual void runInBackground(Task task) = 0;
  // Seconds on a monotonic clock (virtual in the simulated backend). Used for budgets.
  virtual double now() const = 0;
  // Wall-clock milliseconds since the epoch (virtual in the simulated backend).
  virtual double wallClockMillis() const = 0;
};

// Runs a task of the run loop or the background pool, turning an exception that escapes it
// into one log line naming `where` ("main run loop", "timer", "background task"): nothing
// thrown by a plugin or a platform callback may end the process. Work that owes the page an
// answer wraps itself further up (the command delegate does) and answers there.
void runTaskGuarded(const RunLoop::Task& task, std::string_view where) noexcept;

}  // namespace odl
