// The runs in flight, counted once, under one lock: each run from before its spawn to after
// the sweep of what it left, and the children this process has spawned as leaders of a
// group of their own (a process group on POSIX, a job object on Windows) and not yet reaped.
// A leader's run waits for it by pid, so the orphan reap must never take one, and the leak
// sweep must leave another run's group alone (or, on Windows, find the run's job by its
// leader's pid). The lock is held only to decide: a stray sweep and a spawn each run with it
// released, the sweep marked in the registry (no run counts in meanwhile), the spawn counted
// (no visit runs until it is registered).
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
// this one is a stray then. Called with no lock held, while no run can count in, with the
// owners of the runs since the last stray sweep (forgotten then). It must not throw.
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

// Calls `sweep` whatever is in flight (at the process's exit), once any sweep running ends.
void sweep_strays_now(const StraySweep& sweep);

// Calls `start` (which spawns one child) and registers the run it returns; no visit runs
// meanwhile, so that no orphan reap can see the child unregistered, but other spawns may.
// Whatever `start` throws passes through; nothing is registered then.
LiveRun spawn_live_run(const std::function<LiveRun()>& start);

// Takes a run out once its leader has been reaped (Windows: before its job's handle closes).
void forget_live_run(ProcessId leader) noexcept;

// Calls `visit` with the live runs under the lock, once no spawn is in progress, so that no
// run is spawned or forgotten until it returns. For this layer's sweeps only: `visit` must
// take no other lock. Whatever `visit` throws passes through.
void with_live_runs(const std::function<void(const std::vector<LiveRun>& runs)>& visit);

// POSIX: reaps every child of this process that has ended, except live leaders, and returns
// their pids. Children reach this process when it is a subreaper (see subreaper.h); every
// child meant to be waited for elsewhere must have been spawned through spawn_live_run.
// Windows: nothing is left to reap; returns nothing.
std::vector<ProcessId> reap_ended_orphans();

}  // namespace process
