#include "leftovers/cleanups.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/lock_order.h"

namespace leftovers {
namespace {

struct Cleanup {
  CleanupPhase phase;
  std::function<void(std::string_view reason)> run;
  std::optional<EndRequest> request{};  // interrupt phase only
};

// Held only to read or change the list: a phase runs its cleanups with it released.
using ListMutex = base::OrderedMutex<std::mutex, base::LockLevel::cleanup_list>;

struct CleanupList {
  HoldoffMutex holdoff;  // shared by each InterruptHoldoff; the interrupt phase takes it whole
  ListMutex mutex;
  std::condition_variable_any phase_ended;
  std::uint64_t next_id = 1;       // in the order of registration
  bool interrupted = false;        // the interrupt phase has begun: the process is exiting
  bool interrupt_running = false;  // its cleanups run: an unregistration waits for them
  bool exited = false;             // the exit phase has begun
  bool exit_running = false;       // its cleanups run: a racing exit phase waits for them
  std::map<std::uint64_t, Cleanup> cleanups;
};

CleanupList& cleanup_list() {
  static CleanupList instance;
  return instance;
}

// Whether the grace has been cut short; apart from the list, whose mutex the phase holds.
struct GraceCut {
  std::mutex mutex;
  std::condition_variable woken;
  bool cut = false;
};

GraceCut& grace_cut() {
  static GraceCut instance;
  return instance;
}

// How often the requests' ends are looked at during the grace: a run's end shows within
// this, which is nothing beside a process start.
constexpr std::chrono::milliseconds kEndPoll{5};

std::uint64_t add(CleanupList& list, Cleanup cleanup) {
  const std::lock_guard lock(list.mutex);
  if (cleanup.phase == CleanupPhase::interrupt && list.interrupted) return 0;
  const std::uint64_t id = list.next_id++;
  list.cleanups.emplace(id, std::move(cleanup));
  return id;
}

std::uint64_t add(CleanupList& list, CleanupPhase phase,
                  std::function<void(std::string_view)> cleanup) {
  return add(list, Cleanup{phase, std::move(cleanup)});
}

// A cleanup that takes no reason, as most do.
std::function<void(std::string_view)> told_nothing(std::function<void()> cleanup) {
  return [cleanup = std::move(cleanup)](std::string_view /*reason*/) { cleanup(); };
}

void run_one(const Cleanup& cleanup, std::string_view reason) noexcept {
  try {
    cleanup.run(reason);
  } catch (...) {
    // Best effort: the process exits right after, whatever one cleanup did.
  }
}

bool has_ended(const EndRequest& request) noexcept {
  try {
    return request.ended();
  } catch (...) {
    return true;  // nothing to wait for that can be told
  }
}

// Asks every interrupt cleanup's resource to end, newest first, then waits until each has,
// the longest grace has passed or the grace is cut short.
void ask_to_end(const std::vector<Cleanup>& cleanups) noexcept {
  std::vector<const EndRequest*> asked;
  std::chrono::milliseconds longest{0};
  for (const Cleanup& cleanup : cleanups) {
    const std::optional<EndRequest>& request = cleanup.request;
    if (!request) continue;
    try {
      request->ask();
    } catch (...) {
      continue;  // not asked: its cleanup still kills it
    }
    asked.push_back(&*request);
    longest = std::max(longest, request->grace);
  }
  if (asked.empty()) return;
  const auto until = std::chrono::steady_clock::now() + longest;
  GraceCut& cut = grace_cut();
  for (;;) {
    std::erase_if(asked, [](const EndRequest* request) { return has_ended(*request); });
    if (asked.empty()) return;
    std::unique_lock lock(cut.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (cut.cut || now >= until) return;
    cut.woken.wait_until(lock, std::min(now + kEndPoll, until), [&] { return cut.cut; });
  }
}

}  // namespace

InterruptCleanup::InterruptCleanup(std::function<void()> cleanup)
    : id_(add(cleanup_list(), CleanupPhase::interrupt, told_nothing(std::move(cleanup)))) {}

InterruptCleanup::InterruptCleanup(std::function<void(std::string_view reason)> cleanup)
    : id_(add(cleanup_list(), CleanupPhase::interrupt, std::move(cleanup))) {}

InterruptCleanup::~InterruptCleanup() {
  if (id_ == 0) return;
  CleanupList& list = cleanup_list();
  std::unique_lock lock(list.mutex);
  // Its resource stays until the interrupt phase's cleanups are done with it.
  list.phase_ended.wait(lock, [&] { return !list.interrupt_running; });
  list.cleanups.erase(id_);
}

InterruptCleanup::InterruptCleanup(InterruptCleanup&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

InterruptCleanup& InterruptCleanup::operator=(InterruptCleanup&& other) noexcept {
  if (this != &other) {
    InterruptCleanup old(std::move(*this));
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

InterruptCleanup::InterruptCleanup(EndRequest request, std::function<void()> cleanup)
    : id_(add(cleanup_list(), Cleanup{CleanupPhase::interrupt, told_nothing(std::move(cleanup)),
                                      std::move(request)})) {}

void end_grace_now() noexcept {
  GraceCut& cut = grace_cut();
  {
    const std::lock_guard lock(cut.mutex);
    cut.cut = true;
  }
  cut.woken.notify_all();
}

void register_exit_cleanup(std::function<void()> cleanup) {
  static_cast<void>(add(cleanup_list(), CleanupPhase::exit, told_nothing(std::move(cleanup))));
}

InterruptHoldoff::InterruptHoldoff() : lock_(cleanup_list().holdoff) {}

namespace {

// The cleanups of `phase`, in the order they run (an interrupt's newest first), copied out so
// that they run with the list's lock released.
std::vector<Cleanup> cleanups_of(const CleanupList& list, CleanupPhase phase) {
  std::vector<Cleanup> found;
  for (const auto& [id, cleanup] : list.cleanups) {
    if (cleanup.phase == phase) found.push_back(cleanup);
  }
  if (phase == CleanupPhase::interrupt) std::reverse(found.begin(), found.end());
  return found;
}

// Runs the cleanups of `phase` with the lock released, marked running meanwhile.
void run_released(CleanupList& list, std::unique_lock<ListMutex>& lock, CleanupPhase phase,
                  std::string_view reason) {
  const std::vector<Cleanup> cleanups = cleanups_of(list, phase);
  bool& running = phase == CleanupPhase::interrupt ? list.interrupt_running : list.exit_running;
  running = true;
  lock.unlock();
  if (phase == CleanupPhase::interrupt) ask_to_end(cleanups);
  for (const Cleanup& cleanup : cleanups) run_one(cleanup, reason);
  lock.lock();
  running = false;
  list.phase_ended.notify_all();
}

}  // namespace

void run_cleanups(CleanupPhase phase, std::string_view reason) noexcept {
  CleanupList& list = cleanup_list();
  // Kept to the end: a fixture that is just releasing its resource waits for us rather than
  // racing us. Taken before the list's lock, as holders of the holdoff take it inside.
  if (phase == CleanupPhase::interrupt) list.holdoff.lock_for_good();
  std::unique_lock lock(list.mutex);
  try {
    if (phase == CleanupPhase::interrupt) {
      list.interrupted = true;
      run_released(list, lock, phase, reason);
    } else if (!std::exchange(list.exited, true)) {
      run_released(list, lock, phase, {});
    } else {
      list.phase_ended.wait(lock, [&] { return !list.exit_running; });
    }
  } catch (...) {
    // No memory to copy the list: the process exits right after.
  }
}

}  // namespace leftovers
