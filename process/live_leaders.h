// POSIX: the group leaders this process has spawned and not yet reaped, and the reaping of
// every other child that has ended. A leader's run waits for it by pid, so reaping it from
// anywhere else would break that run: the two share one lock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

namespace process {

// Calls `start` (which spawns one child and returns its pid) and registers the pid, both
// under the registry's lock, so that no orphan reap can see the child unregistered.
// Whatever `start` throws passes through; nothing is registered then.
pid_t spawn_live_leader(const std::function<pid_t()>& start);

// Takes a leader out of the registry once its owner has reaped it.
void forget_live_leader(pid_t pid) noexcept;

// Calls `visit` with the registered leaders under the registry's lock, so that no leader is
// spawned or forgotten until it returns. Whatever `visit` throws passes through.
void with_live_leaders(const std::function<void(const std::vector<pid_t>& leaders)>& visit);

// Reaps every child of this process that has ended, except registered leaders, and returns
// their pids. Children reach this process when it is a subreaper (see subreaper.h); every
// child meant to be waited for elsewhere must have been spawned through spawn_live_leader.
std::vector<pid_t> reap_ended_orphans();

}  // namespace process
