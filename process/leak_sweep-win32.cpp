#include "process/leak_sweep.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/path_text.h"
#include "base/unique_handle.h"
#include "base/windows_error.h"
#include "process/live_runs.h"

// On Windows a run's job holds everything the run started, whatever it does (no breakaway
// is allowed), so a leak is what is still in the job once the leader has ended, and
// nothing can be outside a job: the run token in the environment is not needed to find it.
namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// The pids of the processes in `job` that have not ended.
std::vector<ProcessId> processes_in(HANDLE job) {
  // The structure ends in an array of one; room is made for `capacity` entries.
  std::size_t capacity = 64;
  for (;;) {
    const std::size_t bytes =
        sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + (capacity - 1) * sizeof(ULONG_PTR);
    std::vector<ULONG_PTR> storage((bytes + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
    if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                  static_cast<DWORD>(storage.size() * sizeof(ULONG_PTR)),
                                  nullptr) != 0) {
      std::vector<ProcessId> pids;
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        pids.push_back(static_cast<ProcessId>(list->ProcessIdList[i]));
      }
      return pids;
    }
    if (GetLastError() != ERROR_MORE_DATA) base::throw_last_error("QueryInformationJobObject");
    capacity = std::max<std::size_t>(capacity * 2, list->NumberOfAssignedProcesses + 16);
  }
}

// The file name of a process's program ("vrel.exe"), empty when unreadable.
std::string program_name(HANDLE process) {
  wchar_t path[MAX_PATH * 4];
  DWORD size = static_cast<DWORD>(std::size(path));
  if (QueryFullProcessImageNameW(process, 0, path, &size) == 0) return {};
  return base::path_text(std::filesystem::path(std::wstring(path, size)).filename());
}

// A process of `job` held by a handle, which keeps its pid from being reused.
struct HeldProcess {
  LeakedProcess process;
  base::UniqueHandle handle;
};

// Holds `pid` if it is still the process listed in `job` (not a later one given its pid).
std::optional<HeldProcess> hold(ProcessId pid, HANDLE job) {
  // The full query right, not the limited one: Wine's IsProcessInJob refuses that (the
  // run's processes are this user's, so Windows grants either).
  base::UniqueHandle handle(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid));
  if (!handle) return std::nullopt;  // it has ended meanwhile
  BOOL in_job = FALSE;
  if (IsProcessInJob(handle.get(), job, &in_job) == 0 || in_job == FALSE) return std::nullopt;
  return HeldProcess{{pid, program_name(handle.get())}, std::move(handle)};
}

// Waits until every held process has ended or `until` has passed.
void wait_until_ended(const std::vector<HeldProcess>& held, Clock::time_point until) {
  for (std::size_t first = 0; first < held.size(); first += MAXIMUM_WAIT_OBJECTS) {
    std::vector<HANDLE> handles;
    for (std::size_t i = first; i < std::min(held.size(), first + MAXIMUM_WAIT_OBJECTS); ++i) {
      handles.push_back(held[i].handle.get());
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    // Only a wait cut short: what has not ended yet ends of the job's termination anyway.
    static_cast<void>(WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                             TRUE,
                                             static_cast<DWORD>(std::max<long long>(left, 0))));
  }
}

}  // namespace

// Nothing leaves a job: what the leader left there is end_leaked_processes's to report.
std::vector<LeakedProcess> kill_left_in_group(ProcessId /*group*/,
                                              std::chrono::milliseconds /*leak_timeout*/) {
  return {};
}

// Nothing to do: the caller's kill_group() has ended the run's whole job, and nothing
// leaves a job, so no process of the run can be anywhere else.
std::vector<LeakedProcess> kill_marked_processes(const EnvironmentVariable& /*marker*/) {
  return {};
}

namespace {

// Calls `act` with the job of the live run `run_group` leads, under the live runs' lock;
// not at all when there is none (its Child has ended the job already).
template <typename Act>
void with_run_job(ProcessId run_group, Act act) {
  with_live_runs([&](const std::vector<LiveRun>& runs) {
    const auto run = std::find_if(runs.begin(), runs.end(),
                                  [&](const LiveRun& live) { return live.leader == run_group; });
    if (run_group != 0 && run != runs.end()) act(run->job);
  });
}

bool has_ended(const HeldProcess& held) {
  return WaitForSingleObject(held.handle.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

std::vector<LeakedProcess> end_leaked_processes(const EnvironmentVariable& /*marker*/,
                                                ProcessId run_group,
                                                std::chrono::milliseconds leak_timeout) {
  std::vector<HeldProcess> held;
  with_run_job(run_group, [&](HANDLE job) {
    for (const ProcessId pid : processes_in(job)) {
      if (pid == run_group) continue;  // the leader has ended: only what it left
      if (std::optional<HeldProcess> one = hold(pid, job)) held.push_back(std::move(*one));
    }
  });
  // What ends within the leak timeout ended with the product (a helper reading its pipe).
  if (!held.empty() && leak_timeout > std::chrono::milliseconds::zero()) {
    wait_until_ended(held, Clock::now() + leak_timeout);
    std::erase_if(held, has_ended);
  }
  with_run_job(run_group, [&](HANDLE job) {
    if (TerminateJobObject(job, 1) == 0) base::throw_last_error("TerminateJobObject");
  });
  wait_until_ended(held, Clock::now() + kLeakEndPatience);
  std::vector<LeakedProcess> processes;
  processes.reserve(held.size());
  for (HeldProcess& h : held) processes.push_back(std::move(h.process));
  return processes;
}

// Every run's processes are in its job: with LiveRuns::ended the jobs are ended, and
// nothing is reported (what is in a live run's job is that run's own, as on POSIX);
// with LiveRuns::spared there is nothing else that could be a stray.
std::vector<LeakedProcess> end_stray_descendants(LiveRuns live_runs) {
  if (live_runs == LiveRuns::ended) {
    with_live_runs([](const std::vector<LiveRun>& runs) {
      for (const LiveRun& run : runs) TerminateJobObject(run.job, 1);
    });
  }
  return {};
}

}  // namespace process
