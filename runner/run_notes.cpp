/*
 * Keeps notes in a mutex-guarded list that only grows, so a reader can pass the count it has
 * already seen and get just the newer ones.
 */
#include "runner/run_notes.h"

namespace runner {

void RunNotes::add(std::string_view line) noexcept {
  try {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  } catch (...) {
    // Still on standard error (outside_entry).
  }
}

std::vector<std::string> RunNotes::from(std::size_t first) const {
  const std::lock_guard lock(mutex_);
  if (first >= lines_.size()) return {};
  return {lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end()};
}

}  // namespace runner
