// Runs one round of a selection on a pool of worker threads; the calling thread receives
// the outcomes, so it alone can own the console.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "runner/outcome.h"
#include "runner/selection.h"

namespace runner {

// Workers take entries in catalogue order; with one thread they run one by one in that
// order. An entry that does not run is passed on at once. `on_outcome` is called on the
// calling thread, once per entry, as each one ends; Outcome::position is set.
void run_round(const std::vector<SelectedEntry>& entries, std::size_t threads,
               const std::function<void(Outcome)>& on_outcome);

}  // namespace runner
