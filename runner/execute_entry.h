// Runs one entry on the calling thread and turns what happened into an Outcome.
#pragma once

#include "runner/outcome.h"
#include "runner/selection.h"

namespace runner {

// Never throws for anything the test does: a thrown exception is the test's failure.
// An entry that does not run comes back ignored.
Outcome execute_entry(const SelectedEntry& selected);

}  // namespace runner
