// Linux: the one loop that holds, checks and kills processes, for the guardian (leftovers/)
// and the leak sweep (process/), each with its own rule for which processes are its own. A
// pass holds each candidate not taken yet by its pidfd (base::HeldProcess), asks the rule
// what to do with it, and SIGKILLs through the pidfd those the rule claims. What a pass took
// stays held: it is never taken twice, and its end can be waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/held_process.h"

namespace base {

// What a sweep does with a process it holds.
enum class SweepAction {
  leave,     // not its own: looked at again by the next pass
  kill,      // SIGKILLed through its pidfd and kept; left when it was reaped meanwhile
  wait_for,  // ending by itself: kept without a signal, to be waited for
};

// Whether a sweep names what it takes, by /proc/PID/comm read before the kill.
enum class SweepNaming { none, by_command };

// A process a sweep took.
struct SweptProcess {
  HeldProcess held;
  std::string name;       // its command name with SweepNaming::by_command; empty otherwise
  bool signalled = true;  // false: taken as ending by itself, only waited for
};

class ProcessSweep {
 public:
  // Asked once for each candidate held, in a pass.
  using Rule = std::function<SweepAction(const HeldProcess&)>;
  // The pids a pass looks at, listed again for each pass.
  using Candidates = std::function<std::vector<pid_t>()>;

  explicit ProcessSweep(SweepNaming naming = SweepNaming::none) : naming_(naming) {}

  // One pass over `candidates`: holds each not taken yet that is this user's, and does what
  // `rule` says. Whether it took a new one.
  bool pass(std::span<const pid_t> candidates, const Rule& rule);

  // Run after each pass that had candidates, told whether it took a new one; false ends the
  // sweep (a wait for what was killed, a reap, a pause).
  using BetweenPasses = std::function<bool(bool took_new)>;

  // Passes until `quiet_passes` in a row take nothing new (what a process forked while it was
  // swept is taken by a later pass), a pass has no candidates, `between` says so, or
  // `max_passes` have run.
  void repeat(const Candidates& candidates, const Rule& rule, int max_passes, int quiet_passes = 1,
              const BetweenPasses& between = {});

  // What every pass took, in the order taken.
  std::vector<SweptProcess>& taken() noexcept { return taken_; }
  const std::vector<SweptProcess>& taken() const noexcept { return taken_; }

  // Waits until each process taken has ended or `until` has passed; whether they all ended.
  bool wait_until_ended(std::chrono::steady_clock::time_point until) const;

 private:
  bool has_taken(pid_t pid) const;

  SweepNaming naming_;
  std::vector<SweptProcess> taken_;
};

// A BetweenPasses that pauses `pause` after each pass that took a new process.
ProcessSweep::BetweenPasses pause_after_taking(std::chrono::milliseconds pause);

}  // namespace base
