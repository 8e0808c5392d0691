#include "process/live_runs.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/lock_order.h"

namespace process {
namespace {

using RegistryMutex = base::OrderedMutex<std::mutex, base::LockLevel::live_runs>;

// The process's one record of its runs: made on first use, destroyed at its exit. Its lock is
// held only to read or change these fields, never while a sweep or a spawn runs.
struct LiveRunsRegistry {
  RegistryMutex mutex;
  std::condition_variable_any changed;  // a sweep or a spawn has ended
  std::size_t in_flight = 0;
  bool sweeping = false;     // a stray sweep runs: no run is counted in until it ends
  std::size_t spawning = 0;  // spawns started and not yet registered: no visit until they are
  RunOwners owners;          // of the runs since the last stray sweep
  std::vector<LiveRun> runs;
};

LiveRunsRegistry& live_runs_registry() {
  static LiveRunsRegistry instance;
  return instance;
}

// With the lock held by `lock` and the registry marked sweeping: the sweep, run with the lock
// released, with the owners it is for (forgotten then); then the next run may count in.
void sweep_released(LiveRunsRegistry& r, std::unique_lock<RegistryMutex>& lock,
                    const StraySweep& sweep) {
  const RunOwners owners = std::exchange(r.owners, {});
  lock.unlock();
  sweep(owners);
  lock.lock();
  r.sweeping = false;
  r.changed.notify_all();
}

}  // namespace

RunInFlight::RunInFlight(std::optional<std::string> owner, StraySweep last_out)
    : last_out_(std::move(last_out)) {
  LiveRunsRegistry& r = live_runs_registry();
  std::unique_lock lock(r.mutex);
  r.changed.wait(lock, [&] { return !r.sweeping; });
  r.owners.insert(std::move(owner));
  ++r.in_flight;
}

// The last one out sweeps, with the next run's count waiting for it.
RunInFlight::~RunInFlight() {
  LiveRunsRegistry& r = live_runs_registry();
  std::unique_lock lock(r.mutex);
  if (--r.in_flight != 0 || !last_out_) return;
  r.sweeping = true;
  sweep_released(r, lock, last_out_);
}

void sweep_strays_now(const StraySweep& sweep) {
  LiveRunsRegistry& r = live_runs_registry();
  std::unique_lock lock(r.mutex);
  r.changed.wait(lock, [&] { return !r.sweeping; });
  r.sweeping = true;
  sweep_released(r, lock, sweep);
}

LiveRun spawn_live_run(const std::function<LiveRun()>& start) {
  LiveRunsRegistry& r = live_runs_registry();
  std::unique_lock lock(r.mutex);
  r.runs.reserve(r.runs.size() + r.spawning + 1);  // so that registering cannot throw
  ++r.spawning;
  lock.unlock();
  std::optional<LiveRun> run;
  try {
    run = start();
  } catch (...) {
    lock.lock();
    --r.spawning;
    r.changed.notify_all();
    throw;
  }
  lock.lock();
  r.runs.push_back(*run);
  --r.spawning;
  r.changed.notify_all();
  return *run;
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
  std::unique_lock lock(r.mutex);
  r.changed.wait(lock, [&] { return r.spawning == 0; });
  visit(r.runs);
}

}  // namespace process
