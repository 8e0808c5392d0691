#include "process/live_runs.h"

#include <algorithm>
#include <mutex>

namespace process {
namespace {

struct LiveRunsRegistry {
  std::mutex mutex;
  std::vector<LiveRun> runs;
};

LiveRunsRegistry& live_runs_registry() {
  static LiveRunsRegistry instance;
  return instance;
}

}  // namespace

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
