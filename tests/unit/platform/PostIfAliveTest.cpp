/*
 * Checks tasks posted for an object that may be gone by the time they run. The helpers take a weak
 * pointer and pass the task a shared one, so the object is held during the call but not while the
 * task waits. SimTest supplies the simulated loop, and nothing runs until a test drives it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/PostIfAlive.h"
#include "support/TestSupport.h"

namespace odl {
namespace {

using std::chrono::milliseconds;

// Derived inherits weak_from_this() from here, so it yields a weak_ptr<Base>; that is why the
// first test has to name Derived as the class its task receives.
struct Base : std::enable_shared_from_this<Base> {
  virtual ~Base() = default;
};
struct Derived : Base {
  std::vector<std::string> calls;
};

class PostIfAliveTest : public test::SimTest {};

TEST_F(PostIfAliveTest, RunsOnALaterTurnWithTheObjectSeenAsTheRequestedClass) {
  const auto object = std::make_shared<Derived>();
  const std::weak_ptr<Base> weak = object->weak_from_this();
  postIfAlive<Derived>(weak,
                       [](const std::shared_ptr<Derived>& self) { self->calls.push_back("ran"); });
  // Still empty: posting must not run the task on the spot.
  EXPECT_TRUE(object->calls.empty());
  loop().runUntilIdle();
  EXPECT_EQ(object->calls, std::vector<std::string>{"ran"});
}

TEST_F(PostIfAliveTest, SkipsTheTaskAndKeepsNothingAliveWhenTheObjectIsGone) {
  auto object = std::make_shared<Derived>();
  const std::weak_ptr<Derived> weak = object;
  int runs = 0;
  postIfAlive(weak, [&runs](const std::shared_ptr<Derived>&) { ++runs; });
  postAfterIfAlive(milliseconds(50), weak, [&runs](const std::shared_ptr<Derived>&) { ++runs; });
  object.reset();
  // Two tasks are queued at this point, and the object is gone all the same, so neither holds a
  // strong reference.
  EXPECT_TRUE(weak.expired());
  // 100 ms goes past the 50 ms delay, so both tasks had their turn and were skipped.
  loop().advanceBy(milliseconds(100));
  EXPECT_EQ(runs, 0);
}

TEST_F(PostIfAliveTest, DelayedTaskWaitsForItsTimeAndCanBeCancelled) {
  const auto object = std::make_shared<Derived>();
  const std::weak_ptr<Derived> weak = object;
  const auto note = [](std::string text) {
    return [text](const std::shared_ptr<Derived>& self) { self->calls.push_back(text); };
  };
  postAfterIfAlive(milliseconds(50), weak, note("late"));
  const auto cancelled = postAfterIfAlive(milliseconds(20), weak, note("cancelled"));
  loop().cancel(cancelled);
  // One millisecond short of the delay, and well past the 20 ms of the cancelled task, which must
  // stay silent.
  loop().advanceBy(milliseconds(49));
  EXPECT_TRUE(object->calls.empty());
  loop().advanceBy(milliseconds(1));
  EXPECT_EQ(object->calls, std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace odl
