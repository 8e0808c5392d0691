// The runs in flight: the children this process has spawned as leaders of a group of their
// own (a process group on POSIX, a job object on Windows) and not yet reaped. A leader's run
// waits for it by pid, so the orphan reap must never take one, and the leak sweep must
// leave another run's group alone (or, on Windows, find the run's job by its leader's pid):
// spawning, forgetting, visiting and reaping share one lock.
#pragma once

#include <functional>
#include <vector>

#include "process/process_id.h"

namespace process {

struct LiveRun {
  ProcessId leader = 0;
  // Windows: the run's job object (a HANDLE, owned by the leader's Child); POSIX: none.
  void* job = nullptr;
};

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
