// Ending what a run left behind: what is still in its process group once its leader has
// ended by itself, and every process that carries the run's token in its environment (see
// run_token.h) outside the group; the ones handed to this process as orphans are reaped.
// With no run in flight, every descendant is such a leftover, token or not.
// Windows: a run's processes never leave its job object (see spawn.h), so the leak
// is what is still in the job once the leader has ended, found by the leader's pid; the
// token is not needed, and nothing can be outside a job. See each function's note.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "process/command.h"
#include "process/leaked_process.h"
#include "process/process_id.h"

namespace process {

// How long a sweep waits for the processes it killed to end ("a little" below): one that
// takes longer is reaped by a later sweep.
inline constexpr std::chrono::milliseconds kLeakEndPatience{2000};

// For Child::collect, once the leader of `group` has ended by itself and before it is
// reaped, so that the group's id is still its own: waits up to `leak_timeout` for what is
// still running in the group to end by itself (a helper reading the leader's pipe ends a
// moment after it; when nothing is left, nothing is waited for), then SIGKILLs every other
// process still running in the group, scanning again until a scan finds no new one, and
// returns them. What is ending (exiting, or a SIGKILL pending) is left to the group's kill.
// Only descendants are read, as below: the leader's children are handed to this process at
// its end.
// Windows: returns nothing; what a leader leaves in its job is end_leaked_processes's.
std::vector<LeakedProcess> kill_left_in_group(ProcessId group,
                                              std::chrono::milliseconds leak_timeout = {});

// SIGKILLs every descendant of this process whose environment holds `marker` exactly as
// NAME=VALUE, scanning again until a scan finds no new one (so a leak that forks while
// being swept is caught too). A process that ends or cannot be read meanwhile is skipped.
// Only descendants are read: call become_child_subreaper() before the runs, so that what
// escapes a run's group is reparented here rather than to init. Returns those it killed.
// Windows: returns nothing; the kill_group() that precedes it ended the run's whole job.
std::vector<LeakedProcess> kill_marked_processes(const EnvironmentVariable& marker);

// After a run has ended (its leader reaped): waits up to `leak_timeout` for what carries
// `marker` outside `run_group` to end by itself (nothing is waited for when nothing does),
// then kill_marked_processes, then waits a little
// for the killed processes to end and reaps every ended orphan (reap_ended_orphans), those
// from earlier runs included. A process that does not die in time is reaped by a later
// sweep. What is still in `run_group` (the run's process group, 0: none) is dying of the
// group's kill: it is waited for and reaped too, but not returned here (what the leader
// left there is kill_left_in_group's, what was stopped at the limit the run's own).
// Returns the others it killed that were still running (not ending of an earlier kill).
// Windows: while the leader's Child exists, the processes still in its job (`run_group` is
// the leader's pid) are given `leak_timeout` to end, those still running are named, the
// job is ended, and they are waited for a little and returned; with no such Child (0, or
// already destroyed, which ended the job) nothing.
std::vector<LeakedProcess> end_leaked_processes(const EnvironmentVariable& marker,
                                                ProcessId run_group,
                                                std::chrono::milliseconds leak_timeout = {});

// What a stray sweep does with the live runs (live_runs.h): the runs still in flight.
enum class LiveRuns {
  spared,  // leaves them, their groups and what they started alone: they are another's
  ended,   // kills them with the rest: the process is about to exit
};

// For when the caller has no run of its own in flight, or is about to exit: every
// descendant is a stray then, whatever its environment. SIGKILLs each (those that have
// ended or are ending by themselves are only waited for), waits a little for them to end
// and reaps every ended orphan, scanning again until two scans find nothing new (what a
// killed process started is handed here once it ends). Needs become_child_subreaper(), as
// above. Returns those it killed, except those in a live leader's group: a run's own.
// Windows: LiveRuns::ended ends every live run's job; either way it returns nothing, as
// nothing can have escaped a job and what is in one is its run's own.
std::vector<LeakedProcess> end_stray_descendants(LiveRuns live_runs);

}  // namespace process
