// One running child: spawned in its own process group with its standard input at end of
// file and both outputs captured, then collected within a time limit.
#pragma once

#include <chrono>

#include "process/command.h"
#include "process/group_leader.h"
#include "process/outcome.h"
#include "process/pipe.h"
#include "process/process_id.h"

namespace process {

// How long the outputs are still read once the child has ended: a descendant that left
// the group may hold them open, and the run must stay bounded.
inline constexpr std::chrono::milliseconds drain_grace{1000};

class Child {
 public:
  // Spawns `command` (see spawn.h). Throws std::system_error naming the failed call.
  explicit Child(const Command& command);
  // Not collected: kills the group and reaps.
  ~Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child's pid, which is also the id of the process group it leads.
  ProcessId pid() const noexcept { return leader_.pid(); }
  // SIGKILL to the child's group until it has been reaped; safe from any thread, at any
  // time while this object exists.
  void kill_group() noexcept { leader_.kill_group(); }

  // Reads both outputs until the child ends or `time_limit` (counted from the spawn)
  // passes, when its group is killed. Whatever the child left in its group is killed too,
  // and reading stops at most `drain_grace` after the end (never later than the limit
  // plus the grace). Call once. Throws std::system_error naming the failed call.
  Outcome collect(std::chrono::milliseconds time_limit);

 private:
  GroupLeader leader_;  // first: destroyed last, after the descriptors
  base::UniqueFd pidfd_;
  base::UniqueFd output_;
  base::UniqueFd error_;
  std::size_t kept_output_limit_;
  std::chrono::steady_clock::time_point started_;
  bool collected_ = false;
};

}  // namespace process
