#include "process/leak_sweep.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/held_process.h"
#include "process/live_runs.h"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the rescans of a leak that keeps forking new processes.
constexpr int max_scans = 16;
// How long a killed process may take to end before its reap is left to a later sweep.
constexpr std::chrono::milliseconds end_patience{2000};

// A process of this user's, held, then sent SIGKILL.
struct Killed {
  base::HeldProcess held;
  LeakedProcess process;
  bool signalled = true;  // false: found ending by itself, only waited for
};

bool already_killed(const std::vector<Killed>& killed, pid_t pid) {
  return std::any_of(killed.begin(), killed.end(),
                     [pid](const Killed& k) { return k.process.pid == pid; });
}

// Holds `pid` if it is this user's (see base::HeldProcess).
std::optional<Killed> hold(pid_t pid) {
  std::optional<base::HeldProcess> held = base::HeldProcess::hold(pid);
  if (!held) return std::nullopt;
  return Killed{std::move(*held), {pid, {}}};
}

// Names a held process and sends it SIGKILL; false when it has been reaped meanwhile.
bool kill_held(Killed& killed) {
  std::string name = killed.held.read("comm").value_or("");
  if (name.ends_with('\n')) name.pop_back();
  killed.process.name = std::move(name);
  return killed.held.kill();
}

// Whether a held process is one that a scan kills.
using IsTarget = std::function<bool(const base::HeldProcess&)>;

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The pids listed in /proc/PID/task/*/children: the children of each of its threads.
void append_children(pid_t pid, std::vector<pid_t>& pids) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // None when it has ended meanwhile.
  for (const pid_t task : base::numbered_entries(tasks)) {
    std::istringstream children(
        base::read_proc_file(tasks + "/" + std::to_string(task) + "/children").value_or(""));
    for (pid_t child = 0; children >> child;) pids.push_back(child);
  }
}

// The caller's descendants, except `spared` children and theirs. With the caller as child
// subreaper, every process a run left behind is one of them, so a sweep reads these few
// rather than every process on the machine.
std::vector<pid_t> descendants(const std::vector<pid_t>& spared = {}) {
  std::vector<pid_t> found;
  append_children(::getpid(), found);
  std::erase_if(found, [&](pid_t pid) { return contains(spared, pid); });
  for (std::size_t next = 0; next < found.size(); ++next) append_children(found[next], found);
  return found;
}

// One pass over the descendants: kills the targets not killed yet. Returns whether it
// found any.
bool scan_once(const IsTarget& is_target, std::vector<Killed>& killed) {
  bool found = false;
  for (const pid_t pid : descendants()) {
    if (already_killed(killed, pid)) continue;
    std::optional<Killed> held = hold(pid);
    if (!held || !is_target(held->held) || !kill_held(*held)) continue;
    killed.push_back(std::move(*held));
    found = true;
  }
  return found;
}

// Scans until a scan finds no new target (a target may fork while being swept).
std::vector<Killed> kill_targets(const IsTarget& is_target) {
  std::vector<Killed> killed;
  for (int scan = 0; scan < max_scans && scan_once(is_target, killed); ++scan) {
  }
  return killed;
}

// What carries `marker`, and what is still in `run_group` (0: none), whose kill by the
// group takes effect only in its own time: it is killed again, so that it is waited for and
// reaped here.
std::vector<Killed> kill_marked_or_in_group(const EnvironmentVariable& marker, pid_t run_group) {
  const std::string entry = marker.name + "=" + marker.value;
  return kill_targets([&](const base::HeldProcess& held) {
    return (run_group != 0 && held.stat().group == run_group) || held.environment_holds(entry);
  });
}

// Waits until every killed process has ended or `until` has passed; returns whether they all
// ended. A wait cut short only defers a reap: nothing is lost.
bool wait_until_ended(const std::vector<Killed>& killed, Clock::time_point until) {
  std::vector<int> pidfds;
  for (const Killed& k : killed) pidfds.push_back(k.held.pidfd());
  return base::wait_until_ended(pidfds, until);
}

// The killed processes that `is_leak` tells are leaks, not a run's own.
template <typename IsLeak>
std::vector<LeakedProcess> leaks_among(std::vector<Killed>& killed, IsLeak is_leak) {
  std::vector<LeakedProcess> processes;
  for (Killed& k : killed) {
    if (is_leak(k)) processes.push_back(std::move(k.process));
  }
  return processes;
}

// What one pass of a stray sweep did.
struct StrayScan {
  bool listed_any = false;  // it found a descendant to look at
  bool found_new = false;   // it killed one, or found one ending by itself, not seen before
};

// One pass of a stray sweep over the descendants: kills those not ended, ending or killed
// yet, and holds those ending by themselves to wait for them. With LiveRuns::spared, the live
// leaders, their groups and what they started are left alone.
StrayScan scan_strays(const std::vector<pid_t>& leaders, LiveRuns live_runs,
                      std::vector<Killed>& killed) {
  const bool spare = live_runs == LiveRuns::spared;
  StrayScan scan;
  for (const pid_t pid : descendants(spare ? leaders : std::vector<pid_t>{})) {
    scan.listed_any = true;
    if (already_killed(killed, pid)) continue;
    std::optional<Killed> held = hold(pid);
    if (!held || held->held.stat().life == base::ProcessLife::ended)
      continue;  // a zombie only waits for its reap
    if (spare && contains(leaders, held->held.stat().group)) continue;
    if (held->held.stat().life == base::ProcessLife::ending) {
      held->signalled = false;
    } else if (!kill_held(*held)) {
      continue;  // reaped meanwhile
    }
    killed.push_back(std::move(*held));
    scan.found_new = true;
  }
  return scan;
}

}  // namespace

std::vector<LeakedProcess> end_stray_descendants(LiveRuns live_runs) {
  const Clock::time_point until = Clock::now() + end_patience;
  std::vector<Killed> killed;
  std::vector<pid_t> live_groups;  // what is in them is a run's own, never a leak
  // A process that ends while a pass reads the tree may hand its children here after the
  // pass has read this process's list: the sweep ends after two passes that find nothing new.
  for (int scan = 0, quiet = 0; scan < max_scans && quiet < 2; ++scan) {
    StrayScan pass;
    with_live_runs([&](const std::vector<LiveRun>& runs) {
      std::vector<pid_t> leaders;
      for (const LiveRun& run : runs) leaders.push_back(run.leader);
      live_groups.insert(live_groups.end(), leaders.begin(), leaders.end());
      pass = scan_strays(leaders, live_runs, killed);
    });
    if (!pass.listed_any) break;
    quiet = pass.found_new ? 0 : quiet + 1;
    // Once ended, a killed process has handed its own children here, for the next pass.
    if (!wait_until_ended(killed, until)) break;  // what is left is reaped by a later sweep
    static_cast<void>(reap_ended_orphans());
  }
  return leaks_among(killed, [&](const Killed& k) {
    return k.signalled && !contains(live_groups, k.held.stat().group);
  });
}

std::vector<LeakedProcess> kill_left_in_group(pid_t group) {
  // The ended leader is listed too, and so are the zombies it never waited for.
  std::vector<Killed> killed = kill_targets([group](const base::HeldProcess& held) {
    return held.pid() != group && held.stat().group == group &&
           held.stat().life == base::ProcessLife::running;
  });
  return leaks_among(killed, [](const Killed&) { return true; });
}

std::vector<LeakedProcess> kill_marked_processes(const EnvironmentVariable& marker) {
  std::vector<Killed> killed = kill_marked_or_in_group(marker, 0);
  return leaks_among(killed, [](const Killed&) { return true; });
}

std::vector<LeakedProcess> end_leaked_processes(const EnvironmentVariable& marker,
                                                pid_t run_group) {
  std::vector<Killed> killed = kill_marked_or_in_group(marker, run_group);
  static_cast<void>(wait_until_ended(killed, Clock::now() + end_patience));
  // A killed process whose parent was killed too is handed here only when that parent
  // ends, which the wait above has seen.
  static_cast<void>(reap_ended_orphans());
  // What is still in the run's group has never left it.
  return leaks_among(
      killed, [&](const Killed& k) { return run_group == 0 || k.held.stat().group != run_group; });
}

}  // namespace process
