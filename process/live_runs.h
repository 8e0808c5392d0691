// The runs in flight, counted once, under one lock: each run from before its spawn to after
// the sweep of what it left, and the children this process has spawned as leaders of a
// group of their own (a process group on POSIX, a job object on Windows) and not yet reaped.
// A leader's run waits for it by pid, so the orphan reap must never take one, and the leak
// sweep must leave another run's group alone (or, on Windows, find the run's job by its
// leader's pid): counting, spawning, forgetting, visiting and reaping share the lock. A stray
// sweep holds it throughout, and takes it again on its own thread as it visits.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "process/process_id.h"

namespace process {

struct LiveRun {
  ProcessId leader = 0;
  // Windows: the run's job object (a HANDLE, owned by the leader's Child); POSIX: none.
  void* job = nullptr;
};

// Who the runs since the last stray sweep ran for: an entry's name, or nothing for a run
// outside any entry.
using RunOwners = std::set<std::optional<std::string>>;

// What to do once no run is in flight, or as the process exits: every process still below
// this one is a stray then. Called under the lock, so that no run is counted in or spawned
// until it returns, with the owners of the runs since the last stray sweep; they are
// forgotten once it returns. It must not throw.
using StraySweep = std::function<void(const RunOwners& owners)>;

// One run counted among the runs in flight while it lives: made before the run spawns its
// product, destroyed after what the run left has been swept. The last one out calls
// `last_out`. Making one waits while a stray sweep runs.
class RunInFlight {
 public:
  RunInFlight(std::optional<std::string> owner, StraySweep last_out);
  ~RunInFlight();
  RunInFlight(const RunInFlight&) = delete;
  RunInFlight& operator=(const RunInFlight&) = delete;

 private:
  StraySweep last_out_;
};

// Calls `sweep` under the lock whatever is in flight (at the process's exit).
void sweep_strays_now(const StraySweep& sweep);

// Calls `start` (which spawns one child) and registers the run it returns, both under the
// lock, so that no orphan reap can see the child unregistered. Whatever `start` throws
// passes through; nothing is registered then.
LiveRun spawn_live_run(const std::function<LiveRun()>& start);

// Takes a run out once its leader has been reaped (Windows: before its job's handle closes).
void forget_live_run(ProcessId leader) noexcept;

// Calls `visit` with the live runs under the lock, so that no run is spawned or forgotten
// until it returns. Whatever `visit` throws passes through.
void with_live_runs(const std::function<void(const std::vector<LiveRun>& runs)>& visit);

// POSIX: reaps every child of this process that has ended, except live leaders, and returns
// their pids. Children reach this process when it is a subreaper (see subreaper.h); every
// child meant to be waited for elsewhere must have been spawned through spawn_live_run.
// Windows: nothing is left to reap; returns nothing.
std::vector<ProcessId> reap_ended_orphans();

}  // namespace process
