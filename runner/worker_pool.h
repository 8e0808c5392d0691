// Runs one round of a selection on a pool of worker threads; the calling thread receives
// each entry's start and end, so it alone can own the console.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "runner/entry_result.h"
#include "runner/options.h"
#include "runner/selection.h"

namespace runner {

// Entries spend their time waiting on the child processes they start, not computing (the
// suite's six runs use about 2% of one core), so more of them run at once than there are
// cores: this many per hardware thread when --test-threads is not given.
inline constexpr std::size_t kDefaultThreadsPerHardwareThread = 4;

// The worker threads of a run without --test-threads: kDefaultThreadsPerHardwareThread per
// hardware thread. A round never starts more workers than it has entries that run.
std::size_t default_thread_count();

// What a round tells its caller, on the calling thread, once per entry each: that a worker
// took the entry (its position in the selection), and, after that, what it came to
// (EntryResult::position set). The entry runs only once entry_started has returned, so that
// whatever the entry does (an interrupt at once) finds its start told.
struct RoundEvents {
  std::function<void(std::size_t position)> entry_started;
  std::function<void(EntryResult result)> entry_finished;
  // Once for an entry still running RUNNING_LONG_AFTER after its start (zero: never).
  std::function<void(std::size_t position)> entry_running_long = nullptr;
  std::chrono::milliseconds running_long_after{0};
  EntryStartHook at_entry_start{};  // SuiteSettings::at_entry_start
};

// Workers take the entries that run in catalogue order; with one thread they run one by one
// in that order. At most THREADS workers start, and no more than there are entries to run. An
// entry that does not run needs no worker: the calling thread starts it and passes it on as
// soon as every entry before it has started. ROUND: which one this is, when the run has
// several (execute_entry).
void run_round(const std::vector<SelectedEntry>& entries, std::size_t threads,
               const RoundEvents& events, std::optional<std::size_t> round = std::nullopt);

}  // namespace runner
