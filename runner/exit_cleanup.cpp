#include "runner/exit_cleanup.h"

#include <mutex>
#include <utility>
#include <vector>

namespace runner {
namespace {

struct ExitCleanups {
  std::mutex mutex;
  bool ran = false;
  std::vector<std::function<void()>> cleanups;
};

ExitCleanups& exit_cleanups() {
  static ExitCleanups instance;
  return instance;
}

}  // namespace

void register_exit_cleanup(std::function<void()> cleanup) {
  ExitCleanups& r = exit_cleanups();
  const std::lock_guard lock(r.mutex);
  r.cleanups.push_back(std::move(cleanup));
}

void run_exit_cleanups() noexcept {
  ExitCleanups& r = exit_cleanups();
  // Held while they run: the watcher's call on a signal waits for run_main's, and the other way
  // round.
  const std::lock_guard lock(r.mutex);
  if (r.ran) return;
  r.ran = true;
  for (const std::function<void()>& cleanup : r.cleanups) {
    try {
      cleanup();
    } catch (...) {
      // Best effort: the process exits right after, whatever one cleanup did.
    }
  }
}

}  // namespace runner
