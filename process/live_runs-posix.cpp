/*
 * Collects the exit statuses of ended children that are not live leaders, asking waitpid about one
 * pid at a time while the live-runs lock keeps the set of leaders still.
 */
#include "process/live_runs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/process_tree.h"

namespace process {
namespace {

bool is_ended_child_reaped(pid_t pid) noexcept {
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  // 0 means the child still runs and -1 that there is nothing to wait for; neither counts as
  // reaped.
  return reaped == pid;
}

}  // namespace

std::vector<ProcessId> reap_ended_orphans() {
  std::vector<pid_t> reaped;
  with_live_runs([&](const std::vector<LiveRun>& runs) {
    for (const pid_t pid : base::children_of(::getpid())) {
      const bool leader = std::any_of(runs.begin(), runs.end(),
                                      [pid](const LiveRun& run) { return run.leader == pid; });
      // WNOHANG: a child still running is left for a later reap.
      if (!leader && is_ended_child_reaped(pid)) reaped.push_back(pid);
    }
  });
  return reaped;
}

}  // namespace process
