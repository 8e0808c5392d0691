#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "runner/interrupt.h"
#include "runner/interrupt_registry.h"

namespace runner {
namespace {

struct Registry {
  std::shared_mutex holdoff;  // shared by each InterruptHoldoff; the cleanups take it whole
  std::mutex mutex;
  std::uint64_t next_id = 1;
  bool closed = false;  // set once the cleanups have run: the process is about to exit
  std::map<std::uint64_t, std::function<void()>> cleanups;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

InterruptCleanup::InterruptCleanup(std::function<void()> cleanup) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.closed) return;
  id_ = r.next_id++;
  r.cleanups.emplace(id_, std::move(cleanup));
}

InterruptCleanup::~InterruptCleanup() {
  if (id_ == 0) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.cleanups.erase(id_);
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

InterruptHoldoff::InterruptHoldoff() : lock_(registry().holdoff) {}

void run_interrupt_cleanups() noexcept {
  Registry& r = registry();
  // Both held to the end: a fixture that is just releasing its resource waits for us rather
  // than racing us, and nothing registers after this. The holdoff first, as its holders
  // take the registry's mutex inside it.
  r.holdoff.lock();
  r.mutex.lock();
  r.closed = true;
  for (auto it = r.cleanups.rbegin(); it != r.cleanups.rend(); ++it) {
    try {
      it->second();
    } catch (...) {
      // Best effort: the process exits right after, whatever one cleanup did.
    }
  }
}

}  // namespace runner
