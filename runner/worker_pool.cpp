#include "runner/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "runner/execute_entry.h"

namespace runner {
namespace {

// A worker's news of one entry: it started (no result yet), or it ended.
struct WorkerEvent {
  std::size_t position = 0;
  std::optional<EntryResult> result;
};

// Workers' events travel to the reporting thread through here, in the order they happened.
class EventQueue {
 public:
  void push(WorkerEvent event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

  WorkerEvent pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !events_.empty(); });
    WorkerEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WorkerEvent> events_;
};

// Hands out selection positions in order, each exactly once.
class Scheduler {
 public:
  explicit Scheduler(std::size_t count) : count_(count) {}

  std::optional<std::size_t> take() {
    std::size_t position = next_.fetch_add(1);
    if (position >= count_) return std::nullopt;
    return position;
  }

 private:
  std::size_t count_;
  std::atomic<std::size_t> next_{0};
};

std::size_t worker_count(const std::vector<SelectedEntry>& entries, std::size_t threads) {
  if (entries.empty()) return 0;
  auto runnable = static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.runs; }));
  // At least one worker, so entries that do not run are still passed on.
  return std::clamp<std::size_t>(runnable, 1, std::max<std::size_t>(threads, 1));
}

void work(const std::vector<SelectedEntry>& entries, std::optional<std::size_t> round,
          Scheduler& scheduler, EventQueue& queue) {
  while (std::optional<std::size_t> position = scheduler.take()) {
    queue.push({*position, std::nullopt});
    EntryResult result = execute_entry(entries[*position], round);
    result.position = *position;
    queue.push({*position, std::move(result)});
  }
}

}  // namespace

std::size_t default_thread_count() {
  return kDefaultThreadsPerHardwareThread * std::max(1U, std::thread::hardware_concurrency());
}

void run_round(const std::vector<SelectedEntry>& entries, std::size_t threads,
               const RoundEvents& events, std::optional<std::size_t> round) {
  Scheduler scheduler(entries.size());
  EventQueue queue;
  std::vector<std::jthread> workers;
  std::size_t count = worker_count(entries, threads);
  for (std::size_t i = 0; i < count; ++i) {
    workers.emplace_back(work, std::cref(entries), round, std::ref(scheduler), std::ref(queue));
  }
  for (std::size_t unfinished = entries.size(); unfinished > 0;) {
    WorkerEvent event = queue.pop();
    if (!event.result) {
      events.entry_started(event.position);
      continue;
    }
    events.entry_finished(std::move(*event.result));
    --unfinished;
  }
}

}  // namespace runner
