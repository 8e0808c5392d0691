#include "process/live_runs.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace process {
namespace {

// The process's one record of its runs: made on first use, destroyed at its exit.
struct LiveRunsRegistry {
  // Recursive: a stray sweep holds it throughout, and visits and reaps under it again.
  std::recursive_mutex mutex;
  std::size_t in_flight = 0;
  RunOwners owners;  // of the runs since the last stray sweep
  std::vector<LiveRun> runs;
};

LiveRunsRegistry& live_runs_registry() {
  static LiveRunsRegistry instance;
  return instance;
}

// With the lock held: the sweep, then its owners forgotten.
void sweep_locked(LiveRunsRegistry& r, const StraySweep& sweep) {
  sweep(r.owners);
  r.owners.clear();
}

}  // namespace

RunInFlight::RunInFlight(std::optional<std::string> owner, StraySweep last_out)
    : last_out_(std::move(last_out)) {
  LiveRunsRegistry& r = live_runs_registry();
  const std::lock_guard lock(r.mutex);
  r.owners.insert(std::move(owner));
  ++r.in_flight;
}

// The last one out sweeps, with the next run's count waiting for it.
RunInFlight::~RunInFlight() {
  LiveRunsRegistry& r = live_runs_registry();
  const std::lock_guard lock(r.mutex);
  if (--r.in_flight == 0 && last_out_) sweep_locked(r, last_out_);
}

void sweep_strays_now(const StraySweep& sweep) {
  LiveRunsRegistry& r = live_runs_registry();
  const std::lock_guard lock(r.mutex);
  sweep_locked(r, sweep);
}

LiveRun spawn_live_run(const std::function<LiveRun()>& start) {
  LiveRunsRegistry& r = live_runs_registry();
  const std::lock_guard lock(r.mutex);
  r.runs.reserve(r.runs.size() + 1);  // so that registering after the spawn cannot throw
  const LiveRun run = start();
  r.runs.push_back(run);
  return run;
}

void forget_live_run(ProcessId leader) noexcept {
  LiveRunsRegistry& r = live_runs_registry();
  const std::lock_guard lock(r.mutex);
  // A pid reused by a new leader may be here twice (POSIX): one goes.
  const auto found = std::find_if(r.runs.begin(), r.runs.end(),
                                  [&](const LiveRun& run) { return run.leader == leader; });
  if (found != r.runs.end()) r.runs.erase(found);
}

void with_live_runs(const std::function<void(const std::vector<LiveRun>& runs)>& visit) {
  LiveRunsRegistry& r = live_runs_registry();
  const std::lock_guard lock(r.mutex);
  visit(r.runs);
}

}  // namespace process
