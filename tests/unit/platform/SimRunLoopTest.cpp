/*
 * Checks the simulated run loop, whose clock moves only when a test moves it. Posted tasks run in
 * turns, background work runs on a worker thread, and timers fire as advanceBy() carries the clock
 * past them. runUntilIdle() runs what is ready now and reports how many tasks that was. Most tests
 * append labels to a list and compare the order, and the last two look at what happens to work
 * that is still queued when the loop ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/Log.h"
#include "platform/sim/SimPlatform.h"

namespace odl {
namespace {

using std::chrono::milliseconds;

class SimRunLoopTest : public ::testing::Test {
 protected:
  // Returns a task that appends `label` to the order.
  RunLoop::Task record(std::string label) {
    // The label is moved into the task, so the task does not depend on the caller's string.
    return [this, label = std::move(label)] { order.push_back(label); };
  }
  SimRunLoop loop;
  std::vector<std::string> order;
};

TEST_F(SimRunLoopTest, RunsPostedTasksInOrderAndCountsThem) {
  loop.post(record("a"));
  loop.post(record("b"));
  loop.post(record("c"));
  EXPECT_EQ(loop.pendingTaskCount(), 3u);
  EXPECT_EQ(loop.runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  // A loop with nothing queued returns 0 at once.
  EXPECT_EQ(loop.runUntilIdle(), 0u);
}

TEST_F(SimRunLoopTest, AnExceptionFromAnyTaskIsLoggedAndTheLoopGoesOn) {
  // Has to exist before the loop runs, as it collects the lines that the failing tasks log.
  LogCapture logs;
  loop.post([] { throw std::runtime_error("posted"); });
  loop.post(record("after post"));
  loop.postAfter(milliseconds(5), [] { throw std::bad_alloc(); });
  loop.postAfter(milliseconds(6), record("after timer"));
  // An int has no message, so its log line ends after "exception", unlike the other two, which add
  // what().
  loop.runInBackground([] { throw 42; });
  loop.runInBackground(record("after background"));
  loop.advanceBy(milliseconds(10));
  // The background task comes before the timer although it was queued later: it is ready at time
  // 0, while the timers wait for 5 and 6 ms.
  EXPECT_EQ(order, (std::vector<std::string>{"after post", "after background", "after timer"}));
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                              "ERROR: a task on the main run loop failed with an exception: posted",
                              "ERROR: a background task failed with an exception.",
                              "ERROR: a timer failed with an exception: std::bad_alloc"}));
}

TEST_F(SimRunLoopTest, TasksPostedDuringATurnWaitForTheNextTurn) {
  loop.post([this] {
    order.push_back("first");
    loop.post(record("posted by first"));
  });
  loop.post(record("second"));

  // A turn takes the tasks queued when it begins. The one that "first" posts is left for the next
  // turn, so a task that keeps posting cannot hold up a turn forever.
  EXPECT_EQ(loop.runOneTurn(), 2u);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(loop.pendingTaskCount(), 1u);

  EXPECT_EQ(loop.runOneTurn(), 1u);
  EXPECT_EQ(order.back(), "posted by first");
  EXPECT_EQ(loop.runOneTurn(), 0u);
}

TEST_F(SimRunLoopTest, RunUntilIdleFollowsChainsOfPosts) {
  int remaining = 5;
  // A std::function, because the step has to name itself to post itself again. It runs with
  // `remaining` falling from 5 to 0, and the fifth run posts nothing.
  std::function<void()> step = [&] {
    if (--remaining > 0) loop.post(step);
  };
  loop.post(step);
  EXPECT_EQ(loop.runUntilIdle(), 5u);
  EXPECT_EQ(remaining, 0);
}

TEST_F(SimRunLoopTest, ClockStartsAboveZeroAndWallClockFollowsIt) {
  const double start = loop.now();
  const double wallStart = loop.wallClockMillis();
  // Code that treats 0 as "no time yet" cannot mistake a real reading for it.
  EXPECT_GE(start, 1000.0);
  EXPECT_GT(wallStart, 1.6e12);  // a plausible date, not the 1970 epoch

  loop.advanceBy(milliseconds(1500));
  // now() counts seconds and wallClockMillis() milliseconds: 1500 ms shows up as 1.5 and 1500.
  EXPECT_DOUBLE_EQ(loop.now() - start, 1.5);
  EXPECT_DOUBLE_EQ(loop.wallClockMillis() - wallStart, 1500.0);
}

TEST_F(SimRunLoopTest, TimersFireInTimeOrderWithTiesInSchedulingOrder) {
  std::vector<double> firedAt;
  const double start = loop.now();
  auto at = [&](std::string label) {
    // The label is copied because the parameter is gone once at() returns; the rest are locals of
    // the test or members and outlive the timers.
    return [&, label] {
      order.push_back(label);
      firedAt.push_back(loop.now() - start);
    };
  };
  // Scheduled first but due last, so the order cannot come from scheduling alone.
  loop.postAfter(milliseconds(300), at("300"));
  loop.postAfter(milliseconds(100), at("100a"));
  loop.postAfter(milliseconds(100), at("100b"));
  loop.postAfter(milliseconds(200), at("200"));
  EXPECT_EQ(loop.pendingTimerCount(), 4u);

  loop.advanceBy(milliseconds(250));
  EXPECT_EQ(order, (std::vector<std::string>{"100a", "100b", "200"}));
  // The clock stands at each timer's own time while it runs, and at the end afterwards.
  EXPECT_NEAR(firedAt[0], 0.1, 1e-9);
  EXPECT_NEAR(firedAt[2], 0.2, 1e-9);
  EXPECT_NEAR(loop.now() - start, 0.25, 1e-9);
  EXPECT_EQ(loop.pendingTimerCount(), 1u);

  // 250 + 50 = 300: a timer due exactly at the new time fires.
  loop.advanceBy(milliseconds(50));
  EXPECT_EQ(order.back(), "300");
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST_F(SimRunLoopTest, AdvanceByRunsWhatEachTimerPostsBeforeTheNextTimer) {
  loop.postAfter(milliseconds(10), [this] {
    order.push_back("timer 10");
    loop.post(record("posted by 10"));
    loop.postAfter(milliseconds(5), record("timer 15 (scheduled by 10)"));
  });
  loop.postAfter(milliseconds(20), record("timer 20"));
  loop.post(record("posted before"));

  // The timer for 15 ms does not exist when the call begins, yet it fires in its place, so due
  // timers have to be looked up again after each one. Work posted by a timer runs before the clock
  // moves on.
  loop.advanceBy(milliseconds(20));
  EXPECT_EQ(order, (std::vector<std::string>{"posted before", "timer 10", "posted by 10",
                                             "timer 15 (scheduled by 10)", "timer 20"}));
}

TEST_F(SimRunLoopTest, ZeroDelayTimersRunWhenIdleWithoutMovingTheClock) {
  const double start = loop.now();
  loop.postAfter(milliseconds(0), record("zero"));
  loop.postAfter(milliseconds(-5), record("negative"));
  loop.postAfter(milliseconds(1), record("later"));
  // Timers that are due count towards the result as tasks do. A negative delay is treated as 0:
  // otherwise "negative" would be due earlier and run before "zero".
  EXPECT_EQ(loop.runUntilIdle(), 2u);
  EXPECT_EQ(order, (std::vector<std::string>{"zero", "negative"}));
  EXPECT_EQ(loop.now(), start);
}

TEST_F(SimRunLoopTest, AdvanceClockMovesTimeWithoutRunningAnything) {
  loop.postAfter(milliseconds(10), record("timer"));
  loop.post(record("task"));
  const double start = loop.now();
  // 20,000 microseconds are 20 ms, past the timer's 10 ms, and still neither the timer nor the
  // posted task runs.
  loop.advanceClock(std::chrono::microseconds(20'000));
  EXPECT_NEAR(loop.now() - start, 0.02, 1e-9);
  EXPECT_TRUE(order.empty());
  // The overdue timer fires on the next run.
  loop.runUntilIdle();
  // The posted task goes first, even though the timer has been due for 10 ms.
  EXPECT_EQ(order, (std::vector<std::string>{"task", "timer"}));
}

TEST_F(SimRunLoopTest, CancelStopsPendingTimersAndIgnoresFiredOrUnknownIds) {
  const auto kept = loop.postAfter(milliseconds(10), record("kept"));
  const auto cancelled = loop.postAfter(milliseconds(10), record("cancelled"));
  loop.cancel(cancelled);
  EXPECT_EQ(loop.pendingTimerCount(), 1u);
  loop.advanceBy(milliseconds(10));
  EXPECT_EQ(order, (std::vector<std::string>{"kept"}));

  // Cancelling is harmless when there is nothing left to cancel, so callers need not track whether
  // a timer has fired.
  loop.cancel(kept);       // already fired
  loop.cancel(cancelled);  // already cancelled
  loop.cancel(987654);     // never issued
  const auto next = loop.postAfter(milliseconds(1), record("next"));
  // Ids are not handed out again, so a stale one cannot cancel a newer timer.
  EXPECT_NE(next, kept);
  loop.advanceBy(milliseconds(1));
  EXPECT_EQ(order.back(), "next");
}

TEST_F(SimRunLoopTest, ATimerCanCancelAnotherDueAtTheSameTime) {
  // Captured by reference, since the first timer is scheduled before the second one has an id.
  RunLoop::TimerId second = 0;
  loop.postAfter(milliseconds(5), [&] {
    order.push_back("first");
    loop.cancel(second);
  });
  second = loop.postAfter(milliseconds(5), record("second"));
  // Both timers are due at 5 ms, so the loop has to take them one by one; a batch collected
  // beforehand would still run "second".
  loop.advanceBy(milliseconds(5));
  EXPECT_EQ(order, (std::vector<std::string>{"first"}));
}

TEST_F(SimRunLoopTest, BackgroundTasksRunOnAWorkerAndTheirPostsRunOnTheMainThread) {
  // Starts as true, so the false below proves that the worker wrote it; atomic because it is
  // written on one thread and read on another.
  std::atomic<bool> backgroundWasMain{true};
  bool postWasMain = false;
  loop.runInBackground([&] {
    backgroundWasMain = loop.isMainThread();
    loop.post([&] { postWasMain = loop.isMainThread(); });
  });
  EXPECT_TRUE(loop.isMainThread());
  EXPECT_EQ(loop.pendingBackgroundCount(), 1u);

  // Two are counted: the background task and the post it makes back to the main thread. One call
  // is enough to wait for the worker and run its answer.
  EXPECT_EQ(loop.runUntilIdle(), 2u);
  EXPECT_FALSE(backgroundWasMain);
  EXPECT_TRUE(postWasMain);
  EXPECT_EQ(loop.pendingBackgroundCount(), 0u);
}

TEST_F(SimRunLoopTest, ManualBackgroundWaitsForRunBackgroundTasks) {
  loop.setManualBackground(true);
  std::vector<std::string> ran;  // written by the worker, read after it was joined
  loop.runInBackground([&] {
    ran.push_back("one");
    loop.runInBackground([&] { ran.push_back("queued by one"); });
  });
  loop.post(record("main"));

  // Manual mode holds background work back, so only the main task runs and the other stays
  // pending.
  EXPECT_EQ(loop.runUntilIdle(), 1u);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(loop.pendingBackgroundCount(), 1u);

  // Work that a background task queues is run by the same call, which makes two.
  EXPECT_EQ(loop.runBackgroundTasks(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "queued by one"}));
}

TEST_F(SimRunLoopTest, MainThreadCanBeReassigned) {
  std::thread::id other;
  // The thread has ended by now, but its id is a valid value that differs from that of the thread
  // running the test.
  std::thread([&] { other = std::this_thread::get_id(); }).join();
  loop.setMainThread(other);
  EXPECT_FALSE(loop.isMainThread());
  loop.setMainThread(std::this_thread::get_id());
  EXPECT_TRUE(loop.isMainThread());
}

TEST_F(SimRunLoopTest, PostsFromManyThreadsAreAllRun) {
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) loop.post([&] { ++ran; });
    });
  }
  // Joined before the loop runs, so all 4 x 250 = 1000 posts are queued and the count is exact.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(loop.runUntilIdle(), 1000u);
  EXPECT_EQ(ran, 1000);
}

TEST_F(SimRunLoopTest, RunUntilWaitsForPostsFromThreadsOutsideTheLoop) {
  bool answered = false;
  std::thread outside([&] { loop.post([&] { answered = true; }); });
  // The post may arrive after this call begins, so runUntil() has to wait for it instead of
  // stopping when the queue is empty.
  EXPECT_TRUE(loop.runUntil([&] { return answered; }));
  outside.join();
  // A condition that is never met ends with false once the time limit has passed.
  EXPECT_FALSE(loop.runUntil([] { return false; }, milliseconds(1)));
}

TEST(SimRunLoopLifetimeTest, DestroyingTheLoopDropsPendingWorkWithoutRunningIt) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  {
    SimRunLoop loop;
    // Each of the three tasks holds a copy of the token, so the token shows whether their closures
    // still exist.
    loop.post([token, &ran] { ran = true; });
    loop.postAfter(milliseconds(10), [token, &ran] { ran = true; });
    loop.runInBackground([token, &ran] { ran = true; });
    // Leaves the queued tasks as the sole owners.
    token.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_FALSE(ran);
  // Expired means that the closures were destroyed with the loop, not merely left unrun.
  EXPECT_TRUE(watch.expired());
}

TEST(SimRunLoopLifetimeTest, DropPendingWorkSurvivesDestructorsThatPostMore) {
  SimRunLoop loop;
  // Posts to the loop from its destructor, as an object owned by a task may do when that task is
  // discarded.
  struct PostsOnDestruction {
    SimRunLoop* loop;
    ~PostsOnDestruction() {
      loop->post([] {});
    }
  };
  auto guard = std::make_shared<PostsOnDestruction>(&loop);
  loop.post([guard] {});
  // The queued task is now the last owner, so dropping it runs the destructor, which posts while
  // the loop is clearing its queue.
  guard.reset();
  loop.dropPendingWork();
  // The task posted during the drop is gone as well, so one pass over the old queue would not be
  // enough.
  EXPECT_EQ(loop.pendingTaskCount(), 0u);
}

}  // namespace
}  // namespace odl
