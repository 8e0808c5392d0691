// The order the process-wide locks nest in, as debug builds check it.
#include "base/lock_order.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>

namespace {

using Outer = base::OrderedMutex<std::shared_mutex, base::LockLevel::interrupt_holdoff>;
using Inner = base::OrderedMutex<std::mutex, base::LockLevel::live_runs>;

TEST(LockOrder, TakesLocksInOrderAgainAndAgain) {
  Outer outer;
  Inner inner;
  for (int round = 0; round < 2; ++round) {
    const std::shared_lock shared(outer);
    const std::lock_guard lock(inner);
  }
  // Once both are released, the inner one may be held alone and the outer one after it.
  const std::lock_guard lock(inner);
  const std::unique_lock tried(outer, std::try_to_lock);  // never waits: out of order is fine
  EXPECT_TRUE(tried.owns_lock());
}

#ifndef NDEBUG
TEST(LockOrderDeathTest, AbortsWhenALockIsTakenInsideOneBelowIt) {
  EXPECT_DEATH(
      {
        Outer outer;
        Inner inner;
        const std::lock_guard lock(inner);
        const std::lock_guard inverted(outer);
      },
      "lock order: level 2 taken while holding level 4");
}

TEST(LockOrderDeathTest, AbortsWhenALockIsTakenTwice) {
  EXPECT_DEATH(
      {
        Inner first;
        Inner second;
        const std::lock_guard lock(first);
        const std::lock_guard again(second);
      },
      "lock order: level 4 taken while holding level 4");
}
#endif

}  // namespace
