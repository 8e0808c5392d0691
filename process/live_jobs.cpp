/*
 * One mutex guards a process-wide list that runs join and leave, so forgetting a job blocks until
 * a visit in progress returns.
 */
#include "process/live_jobs.h"

#include <algorithm>
#include <mutex>

namespace process {
namespace {

struct JobRegistry {
  std::mutex mutex;
  std::vector<LiveJob> jobs;  // a leader's Child holds its process, so no pid is here twice
};

JobRegistry& job_registry() {
  static JobRegistry instance;
  return instance;
}

}  // namespace

void register_live_job(LiveJob job) {
  JobRegistry& r = job_registry();
  const std::lock_guard lock(r.mutex);
  r.jobs.push_back(job);
}

void forget_live_job(ProcessId leader) noexcept {
  JobRegistry& r = job_registry();
  const std::lock_guard lock(r.mutex);
  // A leader that is not in the list changes nothing.
  std::erase_if(r.jobs, [leader](const LiveJob& job) { return job.leader == leader; });
}

void with_live_jobs(const std::function<void(const std::vector<LiveJob>& jobs)>& visit) {
  JobRegistry& r = job_registry();
  const std::lock_guard lock(r.mutex);
  // `visit` must not register or forget a job itself: the mutex is not recursive.
  visit(r.jobs);
}

}  // namespace process
