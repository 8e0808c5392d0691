#include "leftovers/cleanups.h"

#include <map>
#include <mutex>
#include <utility>

namespace leftovers {
namespace {

struct Cleanup {
  CleanupPhase phase;
  std::function<void(std::string_view reason)> run;
};

struct CleanupList {
  std::shared_mutex holdoff;  // shared by each InterruptHoldoff; the interrupt phase takes it whole
  std::mutex mutex;           // held while a phase runs: a racing registration or phase waits
  std::uint64_t next_id = 1;  // in the order of registration
  bool interrupted = false;   // the interrupt phase has run: the process is about to exit
  bool exited = false;        // the exit phase has run
  std::map<std::uint64_t, Cleanup> cleanups;
};

CleanupList& cleanup_list() {
  static CleanupList instance;
  return instance;
}

std::uint64_t add(CleanupList& list, CleanupPhase phase,
                  std::function<void(std::string_view)> cleanup) {
  const std::lock_guard lock(list.mutex);
  if (phase == CleanupPhase::interrupt && list.interrupted) return 0;
  const std::uint64_t id = list.next_id++;
  list.cleanups.emplace(id, Cleanup{phase, std::move(cleanup)});
  return id;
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

}  // namespace

InterruptCleanup::InterruptCleanup(std::function<void()> cleanup)
    : id_(add(cleanup_list(), CleanupPhase::interrupt, told_nothing(std::move(cleanup)))) {}

InterruptCleanup::InterruptCleanup(std::function<void(std::string_view reason)> cleanup)
    : id_(add(cleanup_list(), CleanupPhase::interrupt, std::move(cleanup))) {}

InterruptCleanup::~InterruptCleanup() {
  if (id_ == 0) return;
  CleanupList& list = cleanup_list();
  const std::lock_guard lock(list.mutex);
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

void register_exit_cleanup(std::function<void()> cleanup) {
  static_cast<void>(add(cleanup_list(), CleanupPhase::exit, told_nothing(std::move(cleanup))));
}

InterruptHoldoff::InterruptHoldoff() : lock_(cleanup_list().holdoff) {}

void run_cleanups(CleanupPhase phase, std::string_view reason) noexcept {
  CleanupList& list = cleanup_list();
  // Kept to the end: a fixture that is just releasing its resource waits for us rather than
  // racing us. Taken before the mutex, as holders of the holdoff take the mutex inside it.
  if (phase == CleanupPhase::interrupt) list.holdoff.lock();
  const std::lock_guard lock(list.mutex);
  if (phase == CleanupPhase::interrupt) {
    list.interrupted = true;
    for (auto it = list.cleanups.rbegin(); it != list.cleanups.rend(); ++it) {
      if (it->second.phase == CleanupPhase::interrupt) run_one(it->second, reason);
    }
  } else if (!std::exchange(list.exited, true)) {
    for (const auto& [id, cleanup] : list.cleanups) {
      if (cleanup.phase == CleanupPhase::exit) run_one(cleanup, {});
    }
  }
}

}  // namespace leftovers
