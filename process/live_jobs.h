// Windows: the job objects of the runs in flight, by their leader's pid, so that the leak
// sweep can find a run's job from the pid it is given. A Child registers its job once it
// has spawned, and takes it out before the job's handle closes; both under one lock that
// the sweep holds while it uses a job, so that it never uses a closed handle.
#pragma once

#include <functional>
#include <vector>

#include "base/unique_handle.h"
#include "process/process_id.h"

namespace process {

struct LiveJob {
  ProcessId leader = 0;
  base::UniqueHandle::Handle job = nullptr;  // owned by the leader's Child
};

// Throws std::bad_alloc only.
void register_live_job(LiveJob job);
void forget_live_job(ProcessId leader) noexcept;

// Calls `visit` with the registered jobs under the registry's lock. Whatever `visit`
// throws passes through.
void with_live_jobs(const std::function<void(const std::vector<LiveJob>& jobs)>& visit);

}  // namespace process
