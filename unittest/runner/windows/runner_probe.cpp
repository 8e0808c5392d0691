// Helper for the runner's Windows tests: a suite whose entries pass, fail, attach a note on a
// thread of their own, or interrupt the run as a console control event would, once they have
// registered an interrupt cleanup. PROBE_CLEANED: the file that cleanup creates, also left
// registered with the guardian, which the run dismisses; PROBE_EVENT: the event, in decimal.
// Its exit cleanup reports a line outside any entry.
#include <fstream>
#include <string>
#include <thread>

#include "base/path_text.h"
#include "leftovers/cleanups.h"
#include "leftovers/guardian.h"
#include "runner/environment.h"
#include "runner/failure.h"
#include "runner/interrupt_watcher.h"
#include "runner/note.h"
#include "runner/report/report_outside_entry.h"
#include "runner/run_main.h"

namespace {

std::string required_variable(std::string_view name) {
  std::optional<std::string> value = runner::environment_variable(name);
  if (!value) throw runner::Failure(std::string(name) + " is not set");
  return *value;
}

// What the watcher's console handler does with the event, from within an entry as it would
// find the run: the delivery itself cannot be made under Wine without a console.
void interrupt_the_run() {
  const std::string cleaned = required_variable("PROBE_CLEANED");
  const leftovers::InterruptCleanup cleanup(
      [cleaned] { std::ofstream(base::path_from_text(cleaned)) << "cleaned"; });
  // Still registered when the run exits: a guardian that was dismissed leaves it.
  const leftovers::GuardianRequest registered =
      leftovers::GuardianRequest::remove_tree(base::path_from_text(cleaned));
  runner::exit_after_interrupt(std::stoi(required_variable("PROBE_EVENT")));
}

constexpr runner::Entry kEntries[] = {
    {.name = "passes", .run = [] {}},
    {.name = "fails", .run = [] { throw runner::Failure("failed on purpose"); }},
    {.name = "interrupted", .run = interrupt_the_run},
    {.name = "thread_note",
     .run =
         [] { std::thread([] { runner::attach_note("note from the entry's thread"); }).join(); }},
};

}  // namespace

int main(int argc, char** argv) {
  leftovers::register_exit_cleanup(
      [] { runner::report_outside_entry("line from the exit cleanups"); });
  return runner::run_main(argc, argv, kEntries);
}
