/*
 * Checks how notifications reach observers and how long an observer stays registered.
 * addObserver() returns a subscription that owns the registration, so the tests keep it in a
 * variable for as long as the handler should run. Handlers note their calls in a shared list,
 * which shows both who ran and in what order. The later tests change the set of observers in the
 * middle of a post and end with a center that goes away first.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/NotificationCenter.h"

namespace odl {
namespace {

class NotificationCenterTest : public ::testing::Test {
 protected:
  // Shared ownership lets a test destroy the center by resetting this pointer while a subscription
  // still exists.
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  std::vector<std::string> calls;
};

TEST_F(NotificationCenterTest, DeliversByNameWithObjectAndPayload) {
  int sender = 0;
  std::optional<Notification> received;
  auto subscription = center->addObserver("ping", [&](const Notification& n) { received = n; });
  auto other = center->addObserver("pong", [&](const Notification&) { calls.push_back("pong"); });

  center->post("ping", &sender, Value("https://example.com/"));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->name, "ping");
  // The object is compared by address, so the payload and the sender are checked apart from each
  // other.
  EXPECT_EQ(received->object, &sender);
  EXPECT_EQ(received->payload, Value("https://example.com/"));
  EXPECT_TRUE(calls.empty());
}

TEST_F(NotificationCenterTest, ObserversRunInRegistrationOrder) {
  auto a = center->addObserver("n", [&](const Notification&) { calls.push_back("a"); });
  auto b = center->addObserver("n", [&](const Notification&) { calls.push_back("b"); });
  center->post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(NotificationCenterTest, DestroyingOrResettingASubscriptionRemovesItsObserver) {
  auto kept = center->addObserver("n", [&](const Notification&) { calls.push_back("kept"); });
  {
    // The subscription must be held in a variable: it ends with the block, and its observer goes
    // with it before the post.
    auto scoped = center->addObserver("n", [&](const Notification&) { calls.push_back("scoped"); });
  }
  auto reset = center->addObserver("n", [&](const Notification&) { calls.push_back("reset"); });
  reset.reset();
  center->post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"kept"}));
}

TEST_F(NotificationCenterTest, MovedSubscriptionKeepsOneObserver) {
  Subscription holder;
  {
    auto original = center->addObserver("n", [&](const Notification&) { calls.push_back("x"); });
    // Ownership moves to `holder`, which outlives the block. If `original` still removed the
    // observer on destruction, the post below would reach nobody.
    holder = std::move(original);
  }  // the moved-from subscription removes nothing
  center->post("n");
  EXPECT_EQ(calls.size(), 1u);

  // Assigning over a live subscription removes the observer it held.
  holder = center->addObserver("n", [&](const Notification&) { calls.push_back("y"); });
  center->post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"x", "y"}));
}

TEST_F(NotificationCenterTest, HandlerMayUnsubscribeItselfAndOthersDuringAPost) {
  // Declared before the handlers because the first one captures both by reference, and optional so
  // that it can end them from inside.
  std::optional<Subscription> self, later;
  self = center->addObserver("n", [&](const Notification&) {
    calls.push_back("self");
    // The handler goes on to use its captures after this line, so its closure has to stay alive
    // until it returns, even though its registration is gone.
    self.reset();   // its own subscription, while it runs
    later.reset();  // an observer that has not run yet in this post
  });
  later = center->addObserver("n", [&](const Notification&) { calls.push_back("later"); });
  center->post("n");
  // The second post shows that both removals last: "self" is still the single entry.
  center->post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"self"}));
}

TEST_F(NotificationCenterTest, ObserverAddedDuringAPostWaitsForTheNextOne) {
  std::vector<Subscription> added;
  auto adder = center->addObserver("n", [&](const Notification&) {
    calls.push_back("adder");
    // Adds one observer at most; without the check the second post would register another.
    if (added.empty()) {
      added.push_back(
          center->addObserver("n", [&](const Notification&) { calls.push_back("new"); }));
    }
  });
  center->post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"adder"}));
  // The new observer was registered last, so it runs after "adder": one call from the first post
  // and two from this one.
  center->post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"adder", "adder", "new"}));
}

TEST_F(NotificationCenterTest, SubscriptionMayOutliveTheCenter) {
  auto subscription = center->addObserver("n", [](const Notification&) {});
  center.reset();
  subscription.reset();  // nothing to remove from: no crash
}

}  // namespace
}  // namespace odl
