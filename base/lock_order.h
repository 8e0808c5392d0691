// The one order in which the suite's process-wide locks nest: a thread holding one takes only
// those below it. Each such lock is an OrderedMutex of its level; debug builds abort on a lock
// taken out of order, so an inversion shows in the first test that takes it, not as a rare
// deadlock.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace base {

// Outermost first.
enum class LockLevel {
  report_events = 1,  // runner: a report stream's events (a console write may block under it)
  interrupt_holdoff,  // leftovers: holds the interrupt phase off while a resource is made
  cleanup_list,       // leftovers: the registered cleanups (never held while one runs)
  live_runs,          // process: the runs in flight (never held while a sweep or spawn runs)
};

namespace lock_order {
// Debug builds: checks that `level` may be taken now and records it as held by this thread.
void taking(LockLevel level) noexcept;
// Debug builds: records `level` as held by this thread, unchecked (a lock that never waited).
void taken(LockLevel level) noexcept;
// Debug builds: records `level` as released by this thread.
void released(LockLevel level) noexcept;
}  // namespace lock_order

// A mutex (std::mutex or std::shared_mutex) that takes its place in the order above.
template <typename Mutex, LockLevel Level>
class OrderedMutex {
 public:
  void lock() {
    lock_order::taking(Level);
    mutex_.lock();
  }
  // Taken in order and never released: from then on it orders nothing this thread takes.
  void lock_for_good() {
    lock_order::taking(Level);
    mutex_.lock();
    lock_order::released(Level);
  }
  // Never waits, so it may be tried out of order.
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    lock_order::taken(Level);
    return true;
  }
  void unlock() {
    mutex_.unlock();
    lock_order::released(Level);
  }
  void lock_shared() {
    lock_order::taking(Level);
    mutex_.lock_shared();
  }
  void unlock_shared() {
    mutex_.unlock_shared();
    lock_order::released(Level);
  }

 private:
  Mutex mutex_;
};

}  // namespace base
