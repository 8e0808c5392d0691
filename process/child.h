// One running child: spawned in a group of its own (a process group on POSIX, a job object
// on Windows) with its standard input at end of file and both outputs captured, then
// collected within a time limit.
#pragma once

#include <chrono>
#include <memory>

#include "process/child_result.h"
#include "process/command.h"
#include "process/process_id.h"

namespace process {

// How long the outputs are still read once the child has ended: a descendant that left
// the group (or, on Windows, one still in the job) may hold them open, and the run must
// stay bounded.
inline constexpr std::chrono::milliseconds drain_grace{1000};
// How long a child asked to end (SIGTERM) has before its group is killed, unless its caller
// gives another.
inline constexpr std::chrono::milliseconds default_stop_grace{1000};

class Child {
 public:
  // Spawns `command` (see spawn.h). Throws std::system_error naming the failed call.
  explicit Child(const Command& command);
  // Not collected: kills the group and reaps (Windows: ends the job and waits for the child).
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child's pid, which is also the id of the process group it leads.
  ProcessId pid() const noexcept;
  // SIGKILL to the child's group until it has been reaped; safe from any thread, at any
  // time while this object exists. Windows: ends every process in the child's job.
  void kill_group() noexcept;
  // Asks the child's group to end: SIGTERM until it has been reaped, from any thread. Its
  // end is then the suite's stop (ChildResult::stopped_by_suite), and what it leaves in its
  // group is the run's own, not a leak. Windows has no such request: the job is ended at
  // once, as kill_group does.
  void ask_group_to_end() noexcept;
  // Whether the child has ended (reaped or not); never blocks.
  bool ended() const noexcept;

  // Reads both outputs until the child ends or `time_limit` (counted from the spawn)
  // passes. At the limit its group is asked to end (SIGTERM) and, should the child still
  // run `stop_grace` later, killed (SIGKILL); Windows ends the job at the limit, no grace.
  // Whatever the child left in its group is killed too (named in ChildResult::left_in_group
  // when the child ended by itself and it was still running after the command's
  // leak_timeout), and reading stops at most `drain_grace` after the end, never later than
  // the limit plus `stop_grace` plus `drain_grace`, the bound on a run.
  // Call once. Throws std::system_error naming the failed call.
  // Windows: what the child left in its job is left there for end_leaked_processes (see
  // leak_sweep.h), or ended with the job when this object is destroyed.
  ChildResult collect(std::chrono::milliseconds time_limit,
                      std::chrono::milliseconds stop_grace = default_stop_grace);

 private:
  struct State;  // the platform's own: child-posix.cpp, child-win32.cpp
  std::unique_ptr<State> state_;
};

}  // namespace process
