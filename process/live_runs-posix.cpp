#include "process/live_runs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace process {
namespace {

// Every child of this process, ended or not, as /proc lists them for each of its threads
// (a child is listed under the thread that started it, or the one it was handed to).
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  std::error_code ignored;  // a thread that ends while listed only means fewer entries
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream list(task.path() / "children");
    pid_t pid = 0;
    while (list >> pid) pids.push_back(pid);
  }
  return pids;
}

bool is_ended_child_reaped(pid_t pid) noexcept {
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  return reaped == pid;
}

}  // namespace

std::vector<ProcessId> reap_ended_orphans() {
  std::vector<pid_t> reaped;
  with_live_runs([&](const std::vector<LiveRun>& runs) {
    for (const pid_t pid : children()) {
      const bool leader = std::any_of(runs.begin(), runs.end(),
                                      [pid](const LiveRun& run) { return run.leader == pid; });
      // WNOHANG: a child still running is left for a later reap.
      if (!leader && is_ended_child_reaped(pid)) reaped.push_back(pid);
    }
  });
  return reaped;
}

}  // namespace process
