// Notes a running test adds to its own report: shown after its failure message
// (for example where a failed test's files were kept). Outside a running entry the note is
// a line outside any entry (report_outside_entry.h), on standard error; so is a note from a
// thread the test started itself, since the running entry is known per thread.
#pragma once

#include <optional>
#include <string>

namespace runner {

void attach_note(std::string line);

// The name of the entry running on the calling thread; empty outside one (and on a thread
// the test started itself).
std::optional<std::string> current_entry_name();

}  // namespace runner
