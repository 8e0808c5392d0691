#include "process/leak_sweep.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

#include "base/held_process.h"
#include "base/process_sweep.h"
#include "base/process_tree.h"
#include "process/live_runs.h"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the rescans of a leak that keeps forking new processes.
constexpr int max_scans = 16;

// Whether a held process is one that a sweep kills.
using IsTarget = std::function<bool(const base::HeldProcess&)>;

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The caller's descendants, except `spared` children and theirs. With the caller as child
// subreaper, every process a run left behind is one of them, so a sweep reads these few
// rather than every process on the machine.
std::vector<pid_t> descendants(const std::vector<pid_t>& spared = {}) {
  return base::descendants_of(::getpid(), spared);
}

// Kills the descendants that are targets, passing again until a pass finds no new one (a
// target may fork while being swept).
base::ProcessSweep kill_targets(const IsTarget& is_target) {
  base::ProcessSweep sweep(base::SweepNaming::by_command);
  sweep.repeat([] { return descendants(); },
               [&](const base::HeldProcess& held) {
                 return is_target(held) ? base::SweepAction::kill : base::SweepAction::leave;
               },
               max_scans);
  return sweep;
}

// Waits up to `timeout` for the running descendants `is_target` claims to end by
// themselves. One pass: what they start meanwhile is judged by the kill that follows.
void let_end_by_themselves(const IsTarget& is_target, std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) return;
  base::ProcessSweep waiting;
  static_cast<void>(waiting.pass(descendants(), [&](const base::HeldProcess& held) {
    return held.stat().life == base::ProcessLife::running && is_target(held)
               ? base::SweepAction::wait_for
               : base::SweepAction::leave;
  }));
  if (waiting.taken().empty()) return;  // nothing left behind: nothing to wait for
  static_cast<void>(waiting.wait_until_ended(Clock::now() + timeout));
}

// What carries `marker`, and what is still in `run_group` (0: none), whose kill by the
// group takes effect only in its own time: it is killed again, so that it is waited for and
// reaped here.
base::ProcessSweep kill_marked_or_in_group(const EnvironmentVariable& marker, pid_t run_group) {
  const std::string entry = marker.name + "=" + marker.value;
  return kill_targets([&](const base::HeldProcess& held) {
    return (run_group != 0 && held.stat().group == run_group) || held.environment_holds(entry);
  });
}

// The killed processes that `is_leak` tells are leaks, not a run's own.
template <typename IsLeak>
std::vector<LeakedProcess> leaks_among(base::ProcessSweep& sweep, IsLeak is_leak) {
  std::vector<LeakedProcess> processes;
  for (base::SweptProcess& swept : sweep.taken()) {
    if (is_leak(swept)) processes.push_back({swept.held.pid(), std::move(swept.name)});
  }
  return processes;
}

// What a stray sweep does with a held descendant: a zombie only waits for its reap, and with
// LiveRuns::spared the live leaders' groups are left alone; one ending by itself is waited
// for, the rest killed.
base::SweepAction stray_action(const base::HeldProcess& held, const std::vector<pid_t>& leaders,
                               LiveRuns live_runs) {
  if (held.stat().life == base::ProcessLife::ended) return base::SweepAction::leave;
  if (live_runs == LiveRuns::spared && contains(leaders, held.stat().group)) {
    return base::SweepAction::leave;
  }
  return held.stat().life == base::ProcessLife::ending ? base::SweepAction::wait_for
                                                       : base::SweepAction::kill;
}

}  // namespace

std::vector<LeakedProcess> end_stray_descendants(LiveRuns live_runs) {
  const Clock::time_point until = Clock::now() + kLeakEndPatience;
  base::ProcessSweep sweep(base::SweepNaming::by_command);
  std::vector<pid_t> leaders;      // of the live runs when the pass's candidates were listed
  std::vector<pid_t> live_groups;  // what is in them is a run's own, never a leak
  // Listed with the live runs held, so that no leader is listed before it is registered.
  const auto strays = [&] {
    std::vector<pid_t> listed;
    with_live_runs([&](const std::vector<LiveRun>& runs) {
      leaders.clear();
      for (const LiveRun& run : runs) leaders.push_back(run.leader);
      live_groups.insert(live_groups.end(), leaders.begin(), leaders.end());
      // Spared, the live leaders and what they started are not even listed.
      listed = descendants(live_runs == LiveRuns::spared ? leaders : std::vector<pid_t>{});
    });
    return listed;
  };
  // Once ended, a killed process has handed its own children here, for the next pass; what
  // outlives the patience is reaped by a later sweep.
  const auto reap_the_ended = [&](bool /*took_new*/) {
    if (!sweep.wait_until_ended(until)) return false;
    static_cast<void>(reap_ended_orphans());
    return true;
  };
  // A process that ends while a pass reads the tree may hand its children here after the
  // pass has read this process's list: the sweep ends after two passes that find nothing new.
  sweep.repeat(
      strays, [&](const base::HeldProcess& held) { return stray_action(held, leaders, live_runs); },
      max_scans, 2, reap_the_ended);
  return leaks_among(sweep, [&](const base::SweptProcess& swept) {
    return swept.signalled && !contains(live_groups, swept.held.stat().group);
  });
}

std::vector<LeakedProcess> kill_left_in_group(pid_t group, std::chrono::milliseconds leak_timeout) {
  // The ended leader is listed too, and so are the zombies it never waited for.
  const auto left_in_group = [group](const base::HeldProcess& held) {
    return held.pid() != group && held.stat().group == group;
  };
  let_end_by_themselves(left_in_group, leak_timeout);
  base::ProcessSweep sweep = kill_targets([&](const base::HeldProcess& held) {
    return left_in_group(held) && held.stat().life == base::ProcessLife::running;
  });
  return leaks_among(sweep, [](const base::SweptProcess&) { return true; });
}

std::vector<LeakedProcess> kill_marked_processes(const EnvironmentVariable& marker) {
  base::ProcessSweep sweep = kill_marked_or_in_group(marker, 0);
  return leaks_among(sweep, [](const base::SweptProcess&) { return true; });
}

std::vector<LeakedProcess> end_leaked_processes(const EnvironmentVariable& marker, pid_t run_group,
                                                std::chrono::milliseconds leak_timeout) {
  const std::string entry = marker.name + "=" + marker.value;
  let_end_by_themselves(
      [&](const base::HeldProcess& held) {
        return (run_group == 0 || held.stat().group != run_group) && held.environment_holds(entry);
      },
      leak_timeout);
  base::ProcessSweep sweep = kill_marked_or_in_group(marker, run_group);
  static_cast<void>(sweep.wait_until_ended(Clock::now() + kLeakEndPatience));
  // A killed process whose parent was killed too is handed here only when that parent
  // ends, which the wait above has seen.
  static_cast<void>(reap_ended_orphans());
  // What is still in the run's group has never left it; what was ending already was another
  // sweep's kill (or the interrupt's), reported by that sweep if at all.
  return leaks_among(sweep, [&](const base::SweptProcess& swept) {
    return (run_group == 0 || swept.held.stat().group != run_group) &&
           swept.held.stat().life == base::ProcessLife::running;
  });
}

}  // namespace process
