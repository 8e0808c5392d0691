/*
 * Keeps a per-thread list of held lock levels and checks each blocking acquisition against the
 * latest one. With NDEBUG defined the same functions do nothing.
 */
#include "base/lock_order.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace base::lock_order {

#ifndef NDEBUG
namespace {

// The levels this thread holds, in the order taken.
std::vector<LockLevel>& held() {
  thread_local std::vector<LockLevel> levels;
  return levels;
}

}  // namespace

void taking(LockLevel level) noexcept {
  std::vector<LockLevel>& levels = held();
  // An equal level fails too: holding level 2, a thread may take 3, but neither 1 nor 2.
  if (!levels.empty() && levels.back() >= level) {
    std::fprintf(stderr, "lock order: level %d taken while holding level %d\n",
                 static_cast<int>(level), static_cast<int>(levels.back()));
    std::abort();
  }
  levels.push_back(level);
}

void taken(LockLevel level) noexcept {
  held().push_back(level);
}

void released(LockLevel level) noexcept {
  std::vector<LockLevel>& levels = held();
  // Searched from the latest, as locks may be released in another order than taken. The reverse
  // iterator's base points one past its element, hence the next.
  const auto found = std::find(levels.rbegin(), levels.rend(), level);
  if (found != levels.rend()) levels.erase(std::next(found).base());
}
#else
void taking(LockLevel /*level*/) noexcept {}
void taken(LockLevel /*level*/) noexcept {}
void released(LockLevel /*level*/) noexcept {}
#endif

}  // namespace base::lock_order
