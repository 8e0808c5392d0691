// Linux: the one reader of which processes a process has started, from /proc, so that a sweep
// or a reap reads the few processes below this one rather than every process on the machine.
#pragma once

#include <sys/types.h>

#include <span>
#include <vector>

namespace base {

// The children of `pid`, ended or not: those listed under each of its threads (a child is
// listed under the thread that started it, or the one it was handed to). None once it ended.
std::vector<pid_t> children_of(pid_t pid);

// The descendants of `pid`, children first, except its `spared` children and theirs.
std::vector<pid_t> descendants_of(pid_t pid, std::span<const pid_t> spared = {});

}  // namespace base
