// The one list of what must be done before the process ends, run in two phases. The
// interrupt phase releases what fixtures own outside the process while they own it (a
// child's process group, a sandbox, the unfinished JUnit file): it runs, newest first, only
// when the run is interrupted or its report stream fails, just before the exit. The exit
// phase runs at the process's end however it ends, after the interrupt phase if that ran:
// it is for what stays to be done once everything that registered it has gone (processes
// left behind), oldest first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/lock_order.h"

namespace leftovers {

// What an InterruptHoldoff shares and the interrupt phase takes whole.
using HoldoffMutex = base::OrderedMutex<std::shared_mutex, base::LockLevel::interrupt_holdoff>;

enum class CleanupPhase { interrupt, exit };

// What an interrupt cleanup may first ask of its resource: to end by itself (a process
// group sent SIGTERM). The interrupt phase makes every cleanup's request before any cleanup
// runs, then waits until each has ended, or the longest grace has passed, or
// end_grace_now() is called; only then do the cleanups run, killing what is left.
struct EndRequest {
  std::function<void()> ask;    // noexcept in effect: what it throws is dropped
  std::function<bool()> ended;  // polled; must not block
  std::chrono::milliseconds grace{0};
};

// An interrupt-phase cleanup, registered while this object lives. Fixtures register through
// Interruptible (interruptible.h), which makes and releases the resource under the holdoff.
class InterruptCleanup {
 public:
  InterruptCleanup() = default;
  explicit InterruptCleanup(std::function<void()> cleanup);  // registers it
  // One told why its phase runs ("interrupted by SIGTERM"), as a report records it.
  explicit InterruptCleanup(std::function<void(std::string_view reason)> cleanup);
  // One whose resource is asked to end first (EndRequest).
  InterruptCleanup(EndRequest request, std::function<void()> cleanup);
  ~InterruptCleanup();  // unregisters it
  InterruptCleanup(InterruptCleanup&& other) noexcept;
  InterruptCleanup& operator=(InterruptCleanup&& other) noexcept;
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  std::uint64_t id_ = 0;  // 0: registers nothing
};

// Registers an exit-phase cleanup for as long as the process lives.
void register_exit_cleanup(std::function<void()> cleanup);

// Holds the interrupt phase off while it lives, so that an interrupt finds each resource
// either registered or not there: never made but not yet registered, never half released.
// Once the interrupt phase has begun, making one blocks until the process exits. Keep it
// short, and never make one inside a cleanup or inside another.
class InterruptHoldoff {
 public:
  InterruptHoldoff();
  ~InterruptHoldoff() = default;
  InterruptHoldoff(const InterruptHoldoff&) = delete;
  InterruptHoldoff& operator=(const InterruptHoldoff&) = delete;

 private:
  std::shared_lock<HoldoffMutex> lock_;
};

// Cuts the interrupt phase's grace short, now or when it comes (a second interrupt): the
// cleanups then run at once. Takes no lock the phase holds; safe from any thread.
void end_grace_now() noexcept;

// Runs one phase; what a cleanup throws is dropped (the process is ending).
// CleanupPhase::interrupt: takes the holdoff for good and refuses new interrupt cleanups,
// so call it only just before the process exits; a second call waits for that exit.
// CleanupPhase::exit: once; a later call, or one racing the first, returns once it has run.
// `reason` says why the interrupt phase runs ("interrupted by SIGTERM"), for the cleanups
// that take it.
void run_cleanups(CleanupPhase phase, std::string_view reason = {}) noexcept;

}  // namespace leftovers
