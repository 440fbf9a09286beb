// The result type every recoverable error travels in: a value or one error, read as an
// optional at call sites, moved out without copies, and `void` work that only succeeds or fails.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Expected.h"

namespace odl {
namespace {

Expected<int> half(int n) {
  if (n % 2 != 0) return fail("odl.test", 7, "odd: " + std::to_string(n));
  return n / 2;
}

TEST(ExpectedTest, HoldsTheValueOrTheError) {
  const auto even = half(8);
  ASSERT_TRUE(even);
  EXPECT_EQ(*even, 4);
  EXPECT_EQ(even.errorMessage(), "");

  const auto odd = half(3);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), (Error{"odl.test", 7, "odd: 3"}));
  EXPECT_EQ(odd.errorMessage(), "odd: 3");
  EXPECT_EQ(odd.value_or(-1), -1);
  // Compared with a value, only an equal value is equal (an error never is).
  EXPECT_TRUE(even == 4);
  EXPECT_FALSE(even == 5);
  EXPECT_FALSE(odd == 0);
}

TEST(ExpectedTest, MovesItsValueOut) {
  auto make = []() -> Expected<std::unique_ptr<std::string>> {
    return std::make_unique<std::string>("moved");
  };
  const auto owned = *make();
  EXPECT_EQ(*owned, "moved");
  auto optional = make().toOptional();
  ASSERT_TRUE(optional);
  EXPECT_EQ(**optional, "moved");
}

TEST(ExpectedTest, TakesWhatItsValueIsMadeFrom) {
  const Expected<std::string> text = "literal";
  EXPECT_EQ(text->size(), 7u);
  const Expected<std::optional<int>> nothing = std::nullopt;
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
}

TEST(ExpectedTest, VoidWorkSucceedsOrFails) {
  const auto write = [](bool ok) -> Expected<void> {
    if (!ok) return fail("posix", 28, "No space left on device");
    return succeeded();
  };
  EXPECT_TRUE(write(true));
  const auto full = write(false);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code, 28);
  EXPECT_EQ(full.errorMessage(), "No space left on device");
  // The same failure from an errno value, with the system's text for it.
  const Expected<void> fromErrno = failWithErrno(28);
  EXPECT_EQ(fromErrno.error(), full.error());
}

}  // namespace
}  // namespace odl
