// Runs one entry on the calling thread and turns what happened into an EntryResult.
#pragma once

#include <cstddef>
#include <optional>

#include "runner/entry_result.h"
#include "runner/options.h"
#include "runner/selection.h"

namespace runner {

// Never throws for anything the test does: a thrown exception is the test's failure.
// An entry that does not run comes back ignored. ROUND: the run's round, when it has
// several (current_round). AT_START, when given, is called in the entry's scope before it
// runs, as part of it.
EntryResult execute_entry(const SelectedEntry& selected,
                          std::optional<std::size_t> round = std::nullopt,
                          const EntryStartHook& at_start = {});

}  // namespace runner
