#include <gtest/gtest.h>

#include "platform/sim/SimPlatform.h"

namespace odl {
namespace {

TEST(SimRunLoopTest, RunsPostedTasksInOrder) {
  SimRunLoop loop;
  std::vector<int> order;
  loop.post([&] { order.push_back(1); });
  loop.post([&] { order.push_back(2); });
  EXPECT_EQ(loop.runUntilIdle(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace odl
