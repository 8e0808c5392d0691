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

// Outcomes travel from the workers to the reporting thread through here.
class OutcomeQueue {
 public:
  void push(EntryResult outcome) {
    {
      std::lock_guard lock(mutex_);
      outcomes_.push_back(std::move(outcome));
    }
    ready_.notify_one();
  }

  EntryResult pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !outcomes_.empty(); });
    EntryResult outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    return outcome;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<EntryResult> outcomes_;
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

void work(const std::vector<SelectedEntry>& entries, Scheduler& scheduler, OutcomeQueue& queue) {
  while (std::optional<std::size_t> position = scheduler.take()) {
    EntryResult outcome = execute_entry(entries[*position]);
    outcome.position = *position;
    queue.push(std::move(outcome));
  }
}

}  // namespace

std::size_t default_thread_count() {
  return kDefaultThreadsPerHardwareThread * std::max(1U, std::thread::hardware_concurrency());
}

void run_round(const std::vector<SelectedEntry>& entries, std::size_t threads,
               const std::function<void(EntryResult)>& on_outcome) {
  Scheduler scheduler(entries.size());
  OutcomeQueue queue;
  std::vector<std::jthread> workers;
  std::size_t count = worker_count(entries, threads);
  for (std::size_t i = 0; i < count; ++i) {
    workers.emplace_back(work, std::cref(entries), std::ref(scheduler), std::ref(queue));
  }
  for (std::size_t remaining = entries.size(); remaining > 0; --remaining) {
    on_outcome(queue.pop());
  }
}

}  // namespace runner
