#include "runner/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runner/execute_entry.h"

namespace runner {
namespace {

using RoundClock = std::chrono::steady_clock;

// A worker's news of one entry: it started (no result yet), or it ended.
struct WorkerEvent {
  std::size_t position = 0;
  std::optional<EntryResult> result;
};

// Workers' events travel to the reporting thread through here, in the order they happened.
// An entry runs only once the reporting thread has told of its start, so that an interrupt
// it raises at once finds it under way in every report.
class EventQueue {
 public:
  explicit EventQueue(std::size_t entries) : started_(entries, false) {}

  void push(WorkerEvent event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

  // The next event; nothing once UNTIL has passed without one.
  std::optional<WorkerEvent> pop(std::optional<RoundClock::time_point> until) {
    std::unique_lock lock(mutex_);
    const auto any = [this] { return !events_.empty(); };
    if (!until) {
      ready_.wait(lock, any);
    } else if (!ready_.wait_until(lock, *until, any)) {
      return std::nullopt;
    }
    WorkerEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  // The reporting thread: the start of the entry at POSITION has been told.
  void told_start(std::size_t position) {
    {
      std::lock_guard lock(mutex_);
      started_[position] = true;
    }
    told_.notify_all();
  }

  // The reporting thread, leaving early (its report failed): no worker waits any longer.
  void release_all() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    told_.notify_all();
  }

  // A worker: waits until the start of the entry at POSITION has been told.
  void wait_until_told(std::size_t position) {
    std::unique_lock lock(mutex_);
    told_.wait(lock, [&] { return started_[position] || released_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable told_;
  std::deque<WorkerEvent> events_;
  std::vector<bool> started_;
  bool released_ = false;
};

// Releases the workers when the reporting thread leaves, before they are joined.
class ReleaseAtScopeEnd {
 public:
  explicit ReleaseAtScopeEnd(EventQueue& queue) : queue_(queue) {}
  ~ReleaseAtScopeEnd() { queue_.release_all(); }
  ReleaseAtScopeEnd(const ReleaseAtScopeEnd&) = delete;
  ReleaseAtScopeEnd& operator=(const ReleaseAtScopeEnd&) = delete;

 private:
  EventQueue& queue_;
};

// Hands out the positions of the entries that run, in order, each exactly once.
class Scheduler {
 public:
  explicit Scheduler(const std::vector<SelectedEntry>& entries) {
    for (std::size_t position = 0; position < entries.size(); ++position) {
      if (entries[position].runs) positions_.push_back(position);
    }
  }

  std::size_t runnable() const { return positions_.size(); }

  std::optional<std::size_t> take() {
    const std::size_t next = next_.fetch_add(1);
    if (next >= positions_.size()) return std::nullopt;
    return positions_[next];
  }

 private:
  std::vector<std::size_t> positions_;
  std::atomic<std::size_t> next_{0};
};

// At most THREADS, and no more than there are entries to run: an entry that does not run
// needs no worker.
std::size_t worker_count(const Scheduler& scheduler, std::size_t threads) {
  return std::min(scheduler.runnable(), std::max<std::size_t>(threads, 1));
}

void work(const std::vector<SelectedEntry>& entries, std::optional<std::size_t> round,
          const EntryStartHook& at_start, Scheduler& scheduler, EventQueue& queue) {
  while (std::optional<std::size_t> position = scheduler.take()) {
    queue.push({*position, std::nullopt});
    queue.wait_until_told(*position);
    EntryResult result = execute_entry(entries[*position], round, at_start);
    result.position = *position;
    queue.push({*position, std::move(result)});
  }
}

}  // namespace

std::size_t default_thread_count() {
  return kDefaultThreadsPerHardwareThread * std::max(1U, std::thread::hardware_concurrency());
}

namespace {

// The entries under way since their start, for the one notice each gets when it runs long.
class LongRunning {
 public:
  explicit LongRunning(const RoundEvents& events) : events_(events) {}

  void started(std::size_t position) {
    if (events_.running_long_after.count() > 0 && events_.entry_running_long) {
      under_way_.push_back({position, RoundClock::now() + events_.running_long_after});
    }
  }
  void finished(std::size_t position) {
    std::erase_if(under_way_, [&](const UnderWay& entry) { return entry.position == position; });
  }
  // When the next notice is due; nothing when none is.
  std::optional<RoundClock::time_point> next_due() const {
    if (under_way_.empty()) return std::nullopt;
    return std::min_element(under_way_.begin(), under_way_.end(),
                            [](const UnderWay& a, const UnderWay& b) { return a.due < b.due; })
        ->due;
  }
  // Tells of each entry whose notice is due, once.
  void tell_due() {
    const RoundClock::time_point now = RoundClock::now();
    std::vector<std::size_t> due;
    for (const UnderWay& entry : under_way_) {
      if (entry.due <= now) due.push_back(entry.position);
    }
    for (const std::size_t position : due) {
      finished(position);
      events_.entry_running_long(position);
    }
  }

 private:
  struct UnderWay {
    std::size_t position;
    RoundClock::time_point due;
  };
  const RoundEvents& events_;
  std::vector<UnderWay> under_way_;
};

// The entries that do not run, told by the reporting thread itself when their turn comes:
// once every entry before them in the catalogue has started, with no worker to wait for.
class TurnsInOrder {
 public:
  TurnsInOrder(const std::vector<SelectedEntry>& entries, const RoundEvents& events,
               std::optional<std::size_t> round)
      : entries_(entries), events_(events), round_(round), started_(entries.size(), false) {}

  // The start of the entry at POSITION has been told.
  void started(std::size_t position) { started_[position] = true; }

  // Tells each entry whose turn has come and that does not run; returns how many.
  std::size_t tell_due() {
    std::size_t told = 0;
    for (; next_ < entries_.size() && (started_[next_] || !entries_[next_].runs); ++next_) {
      if (started_[next_]) continue;
      started_[next_] = true;
      events_.entry_started(next_);
      EntryResult result = execute_entry(entries_[next_], round_);
      result.position = next_;
      events_.entry_finished(std::move(result));
      ++told;
    }
    return told;
  }

 private:
  const std::vector<SelectedEntry>& entries_;
  const RoundEvents& events_;
  std::optional<std::size_t> round_;
  std::vector<bool> started_;
  std::size_t next_ = 0;  // the first entry whose turn has not come
};

}  // namespace

void run_round(const std::vector<SelectedEntry>& entries, std::size_t threads,
               const RoundEvents& events, std::optional<std::size_t> round) {
  Scheduler scheduler(entries);
  EventQueue queue(entries.size());
  std::vector<std::jthread> workers;
  const ReleaseAtScopeEnd release(queue);  // destroyed before the workers are joined
  const std::size_t count = worker_count(scheduler, threads);
  for (std::size_t i = 0; i < count; ++i) {
    workers.emplace_back(work, std::cref(entries), round, std::cref(events.at_entry_start),
                         std::ref(scheduler), std::ref(queue));
  }
  LongRunning long_running(events);
  TurnsInOrder turns(entries, events, round);
  for (std::size_t unfinished = entries.size() - turns.tell_due(); unfinished > 0;) {
    std::optional<WorkerEvent> event = queue.pop(long_running.next_due());
    if (!event) {
      long_running.tell_due();
    } else if (!event->result) {
      events.entry_started(event->position);
      queue.told_start(event->position);
      long_running.started(event->position);
      turns.started(event->position);
      unfinished -= turns.tell_due();
    } else {
      long_running.finished(event->position);
      events.entry_finished(std::move(*event->result));
      --unfinished;
    }
  }
}

}  // namespace runner
