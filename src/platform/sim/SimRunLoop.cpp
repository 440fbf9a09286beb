// The simulated run loop: a FIFO of posted tasks, timers on a virtual clock and a queue of
// background tasks that run on a real worker thread only when the loop is driven, so that
// every test sees the same order of events.

#include "platform/sim/SimRunLoop.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/Assert.h"
#include "platform/Platform.h"

namespace odl {
namespace {

// Virtual time in microseconds. It starts well above zero so that code computing
// "now - something" never sees a negative or zero clock.
constexpr std::int64_t kStartMicros = 1000LL * 1000 * 1000;
// The virtual wall clock is a fixed epoch (2023-11-14T22:13:20Z) plus the virtual time.
constexpr double kEpochMillis = 1700000000000.0;

// Timers are ordered by due time, then by scheduling order (the id grows monotonically).
using TimerKey = std::pair<std::int64_t, RunLoop::TimerId>;

}  // namespace

struct SimRunLoop::Impl {
  mutable std::mutex mutex;
  std::condition_variable posted;  // signalled on every post, for runUntil
  std::deque<Task> tasks;
  std::map<TimerKey, Task> timers;
  std::unordered_map<TimerId, std::int64_t> timerDue;
  std::deque<Task> background;
  bool manualBackground = false;
  TimerId nextTimerId = 1;
  std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<std::int64_t> nowMicros{kStartMicros};

  // Removes and returns the earliest timer due at or before `limit`.
  std::optional<std::pair<std::int64_t, Task>> takeTimerDueBy(std::int64_t limit) {
    std::lock_guard lock(mutex);
    if (timers.empty() || timers.begin()->first.first > limit) return std::nullopt;
    auto node = timers.extract(timers.begin());
    timerDue.erase(node.key().second);
    return std::make_pair(node.key().first, std::move(node.mapped()));
  }
};

SimRunLoop::SimRunLoop() : impl_(std::make_unique<Impl>()) {
  registerMainThread(std::this_thread::get_id());
}

SimRunLoop::~SimRunLoop() {
  dropPendingWork();
}

void SimRunLoop::dropPendingWork() {
  // Destroying a task may post or schedule more (a destructor that cleans up through the
  // loop), so keep draining until everything is gone; destroy outside the lock.
  for (;;) {
    std::deque<Task> tasks, background;
    std::map<TimerKey, Task> timers;
    {
      std::lock_guard lock(impl_->mutex);
      if (impl_->tasks.empty() && impl_->timers.empty() && impl_->background.empty()) return;
      tasks.swap(impl_->tasks);
      background.swap(impl_->background);
      timers.swap(impl_->timers);
      impl_->timerDue.clear();
    }
  }
}

void SimRunLoop::post(Task task) {
  if (!task) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
  }
  impl_->posted.notify_all();
}

RunLoop::TimerId SimRunLoop::postAfter(std::chrono::milliseconds delay, Task task) {
  const auto delayMicros = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(delay).count());
  TimerId id = 0;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextTimerId++;
    if (!task) return id;  // nothing to run: an id that cancel() ignores
    const std::int64_t due = impl_->nowMicros.load() + delayMicros;
    impl_->timers.emplace(TimerKey{due, id}, std::move(task));
    impl_->timerDue.emplace(id, due);
  }
  impl_->posted.notify_all();
  return id;
}

void SimRunLoop::cancel(TimerId id) {
  Task dropped;  // destroyed outside the lock
  std::lock_guard lock(impl_->mutex);
  const auto due = impl_->timerDue.find(id);
  if (due == impl_->timerDue.end()) return;
  const auto timer = impl_->timers.find(TimerKey{due->second, id});
  if (timer != impl_->timers.end()) {
    dropped = std::move(timer->second);
    impl_->timers.erase(timer);
  }
  impl_->timerDue.erase(due);
}

bool SimRunLoop::isMainThread() const {
  std::lock_guard lock(impl_->mutex);
  return std::this_thread::get_id() == impl_->mainThread;
}

void SimRunLoop::setMainThread(std::thread::id id) {
  std::lock_guard lock(impl_->mutex);
  impl_->mainThread = id;
  registerMainThread(id);
}

void SimRunLoop::runInBackground(Task task) {
  if (!task) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->background.push_back(std::move(task));
  }
  impl_->posted.notify_all();
}

double SimRunLoop::now() const {
  return static_cast<double>(impl_->nowMicros.load()) / 1e6;
}

double SimRunLoop::wallClockMillis() const {
  return kEpochMillis + static_cast<double>(impl_->nowMicros.load()) / 1e3;
}

std::size_t SimRunLoop::runOneTurn() {
  std::deque<Task> turn;
  {
    std::lock_guard lock(impl_->mutex);
    turn.swap(impl_->tasks);
  }
  const std::size_t count = turn.size();
  while (!turn.empty()) {
    Task task = std::move(turn.front());
    turn.pop_front();
    runTaskGuarded(task, "task on the main run loop");
  }
  return count;
}

std::size_t SimRunLoop::runUntilIdle() {
  std::size_t total = 0;
  for (;;) {
    if (const auto ran = runOneTurn(); ran > 0) {
      total += ran;
      continue;
    }
    if (auto timer = impl_->takeTimerDueBy(impl_->nowMicros.load())) {
      runTaskGuarded(timer->second, "timer");
      ++total;
      continue;
    }
    bool runBackground = false;
    {
      std::lock_guard lock(impl_->mutex);
      runBackground = !impl_->manualBackground && !impl_->background.empty();
    }
    if (runBackground) {
      total += runBackgroundTasks();
      continue;
    }
    return total;
  }
}

void SimRunLoop::advanceBy(std::chrono::milliseconds duration) {
  runUntilIdle();
  const std::int64_t target =
      impl_->nowMicros.load() +
      std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
  while (auto timer = impl_->takeTimerDueBy(target)) {
    if (timer->first > impl_->nowMicros.load()) impl_->nowMicros.store(timer->first);
    runTaskGuarded(timer->second, "timer");
    runUntilIdle();
  }
  if (target > impl_->nowMicros.load()) impl_->nowMicros.store(target);
  runUntilIdle();
}

void SimRunLoop::advanceClock(std::chrono::microseconds duration) {
  if (duration.count() > 0) impl_->nowMicros.fetch_add(duration.count());
}

std::size_t SimRunLoop::pendingTaskCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tasks.size();
}

std::size_t SimRunLoop::pendingTimerCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->timers.size();
}

void SimRunLoop::setManualBackground(bool manual) {
  std::lock_guard lock(impl_->mutex);
  impl_->manualBackground = manual;
}

std::size_t SimRunLoop::pendingBackgroundCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->background.size();
}

std::size_t SimRunLoop::runBackgroundTasks() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->background.empty()) return 0;
  }
  // One worker drains the queue, including tasks that background tasks queue themselves,
  // one at a time so that the order is reproducible. The caller waits for it.
  std::size_t count = 0;
  std::thread worker([this, &count] {
    for (;;) {
      Task task;
      {
        std::lock_guard lock(impl_->mutex);
        if (impl_->background.empty()) return;
        task = std::move(impl_->background.front());
        impl_->background.pop_front();
      }
      runTaskGuarded(task, "background task");
      ++count;
    }
  });
  worker.join();
  return count;
}

bool SimRunLoop::runUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    std::unique_lock lock(impl_->mutex);
    const bool woke = impl_->posted.wait_until(lock, deadline, [this] {
      const bool dueTimer =
          !impl_->timers.empty() && impl_->timers.begin()->first.first <= impl_->nowMicros.load();
      return !impl_->tasks.empty() || dueTimer ||
             (!impl_->manualBackground && !impl_->background.empty());
    });
    if (!woke) {
      lock.unlock();
      runUntilIdle();
      return done();
    }
  }
}

}  // namespace odl
