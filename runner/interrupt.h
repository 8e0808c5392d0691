// Cleanups for an interrupted run. Fixtures that own something outside the process
// (a child's process group, a directory) register a cleanup for as long as they own it;
// when the suite receives SIGINT or SIGTERM, the runner calls every registered cleanup
// (newest first) from its watcher thread, then exits with 128 + the signal number.
#pragma once

#include <cstdint>
#include <functional>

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

}  // namespace runner
