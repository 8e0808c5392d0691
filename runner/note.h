// Notes a running test adds to its own report: shown after its failure message
// (for example where a failed test's files were kept). Outside a running entry the note is
// a line outside any entry (report_outside_entry.h), on standard error; so is a note from a
// thread the test started itself, since the running entry is known per thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runner/datum.h"
#include "runner/entry_result.h"
#include "runner/note_hooks.h"

namespace runner {

void attach_note(std::string line);

// A line about the running entry that its report shows whatever its verdict (a process its
// runs left behind): after a failure's notes; for an entry that did not fail, in the text
// reports' "notes:" section, a JSON "note" event, the JUnit testcase's <system-err>.
// Outside a running entry it is dropped: the caller reports it as a line of the run.
void attach_notice(std::string line);
// The same for the entry named ENTRY_NAME, running on whichever thread (a leak another
// entry's sweep found); false when no entry of that name is running, or its report is
// already being made.
bool attach_notice_to(std::string_view entry_name, std::string line);

// Facts of an entry's result, shown by every report whatever its verdict (entry_result.h).
// A process the runs of the entry named ENTRY_NAME left behind, from any thread (another
// entry's sweep may find it), told at once on standard error as its line (leaked_process_line);
// false, and nothing told, when no entry of that name is running or its report is already
// being made: the caller reports it as a line of the run.
bool record_leaked_process(std::string_view entry_name, LeakedProcess process);
// Output a run of the entry running on this thread read past what it kept. Outside a running
// entry its line (discarded_output_line) is a line outside any entry, on standard error.
void record_discarded_output(DiscardedOutput output);

// A named text for the report's place for the entry's output (JUnit: the testcase's
// <system-out> or <system-err>), and a named value for programs (a field of the JSON
// report's event for the entry; not one of the event's own keys). Kept only if the entry
// fails; outside a running entry, dropped.
void attach_text(TextStream stream, std::string name, std::string text);
void attach_field(std::string name, Datum value);

// What a fixture adds to the running entry's report only if the entry fails: called on the
// entry's thread once its test function has failed, with the failure's message, in the
// order added; what it attaches comes after the notes attached by then. It may mend the
// message where it names what the failure could not make after all (a file not written). The hook,
// and whatever it holds, is released with the entry, pass or fail; outside a running entry it is
// dropped at once. A hook that throws adds a note saying so instead.
void at_failure(FailureHook hook);

// What a fixture checks once the running entry's test function has returned, on its
// thread, in the order added: a check that throws fails the entry as the function would
// have (an instrumented product's report found after the test's own checks passed). Not
// called when the function failed. Outside a running entry it is dropped at once.
void at_return(ReturnCheck check);

// The name of the entry running on the calling thread; empty outside one (and on a thread
// the test started itself).
std::optional<std::string> current_entry_name();
// The round (1-based) of the entry running on the calling thread when the run has several
// (--repeat N, N > 1); empty otherwise, and outside an entry.
std::optional<std::size_t> current_round();

}  // namespace runner
