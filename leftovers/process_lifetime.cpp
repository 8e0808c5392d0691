/*
 * Keeps the guardian running until the exit cleanups are done, so that a death in the middle of
 * them is still covered.
 */
#include "leftovers/process_lifetime.h"

#include <utility>

#include "leftovers/cleanups.h"
#include "leftovers/guardian.h"

namespace leftovers {

std::optional<ProcessLifetime> ProcessLifetime::begin(int argc, const char* const* argv) noexcept {
  if (serve_as_guardian_if_asked(argc, argv)) return std::nullopt;
  return ProcessLifetime();
}

ProcessLifetime::ProcessLifetime() noexcept {
  start_guardian();
}

// Marks the source ended: the temporary that begin() returns from must not dismiss the guardian
// when destroyed.
ProcessLifetime::ProcessLifetime(ProcessLifetime&& other) noexcept
    : ended_(std::exchange(other.ended_, true)) {}

ProcessLifetime::~ProcessLifetime() {
  end();
}

void ProcessLifetime::end() noexcept {
  if (std::exchange(ended_, true)) return;
  run_cleanups(CleanupPhase::exit);
  dismiss_guardian();
}

}  // namespace leftovers
