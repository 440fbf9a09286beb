#pragma once
// The simulated main run loop: posted tasks and timers on a virtual clock, background tasks
// that run only when the loop is driven (or when a test asks), so every run sees the same
// order of events.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "platform/RunLoop.h"

namespace odl {

class SimRunLoop : public RunLoop {
 public:
  SimRunLoop();
  ~SimRunLoop() override;

  void post(Task task) override;
  TimerId postAfter(std::chrono::milliseconds delay, Task task) override;
  void cancel(TimerId id) override;
  bool isMainThread() const override;
  void runInBackground(Task task) override;
  double now() const override;              // virtual seconds
  double wallClockMillis() const override;  // virtual milliseconds since a fixed epoch

  // Runs posted tasks, due timers and (unless background is manual) background tasks
  // until nothing is left to run at the current virtual time. Returns the tasks run.
  std::size_t runUntilIdle();
  // Runs exactly the tasks that were posted before this call (one "turn").
  std::size_t runOneTurn();
  // Moves the virtual clock forward, firing timers in time order and running what they post.
  void advanceBy(std::chrono::milliseconds duration);
  // Moves the virtual clock without running anything (e.g. inside a slow plugin action).
  void advanceClock(std::chrono::microseconds duration);
  std::size_t pendingTaskCount() const;   // posted, not yet run
  std::size_t pendingTimerCount() const;  // scheduled, not yet fired

  // Manual background mode: background tasks wait until runBackgroundTasks().
  void setManualBackground(bool manual);
  // Runs the queued background tasks on a worker thread and waits for them.
  std::size_t runBackgroundTasks();
  std::size_t pendingBackgroundCount() const;
  // Thread that counts as the main thread (the creating thread by default).
  void setMainThread(std::thread::id id);
  // For tests with real threads outside the loop (loopback servers, worker threads of a
  // client library): runs until idle, then waits in real time for the next post, until
  // `done` returns true or `realTimeout` passes. Returns whether `done` became true.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realTimeout = std::chrono::seconds(10));
  // Drops every posted task, timer and queued background task without running them (the
  // dropped tasks are destroyed while the caller still has the platform installed).
  void dropPendingWork();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace odl
