// The places a run will write outside its report stream (a summary file, the suite's
// folders), each proved writable before any entry runs: a fault of the machine is then a
// usage error naming the setting that gave the place, never an entry's failure.
#pragma once

#include "runner/options.h"

namespace runner {

// Makes PLACE (options.h) if missing and proves it can be written; throws std::runtime_error of one
// line naming its source, its path and the system's reason ("TMPDIR: cannot make
// /nonexistent: Permission denied", "GITHUB_STEP_SUMMARY: open /x/summary.md: No such file
// or directory"). A folder is proved by a file of a name no one else uses, made and removed.
void prove_writable(const WritablePlace& place);

}  // namespace runner
