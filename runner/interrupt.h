// Cleanups for an interrupted run. Fixtures that own something outside the process
// (a child's process group, a directory) register a cleanup for as long as they own it;
// when the suite receives SIGINT, SIGTERM, SIGHUP or SIGQUIT, the runner calls every
// registered cleanup (newest first) from its watcher thread, then exits with 128 + the
// signal number. A report stream that fails ends the run the same way, from the reporting
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <shared_mutex>

namespace runner {

class InterruptCleanup {
 public:
  InterruptCleanup() = default;
  explicit InterruptCleanup(std::function<void()> cleanup);  // registers it
  ~InterruptCleanup();                                       // unregisters it
  InterruptCleanup(InterruptCleanup&& other) noexcept;
  InterruptCleanup& operator=(InterruptCleanup&& other) noexcept;
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  std::uint64_t id_ = 0;  // 0: registers nothing
};

// Holds the interrupt cleanups off while it lives. A fixture makes a resource and registers
// its cleanup inside one, and unregisters and releases it inside another, so that an
// interrupt finds each resource either registered or not there: never made but not yet
// registered, never half released. Once the cleanups have begun, making one blocks until
// the process exits. Keep it short, and never make one inside a cleanup.
class InterruptHoldoff {
 public:
  InterruptHoldoff();
  ~InterruptHoldoff() = default;
  InterruptHoldoff(const InterruptHoldoff&) = delete;
  InterruptHoldoff& operator=(const InterruptHoldoff&) = delete;

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace runner
