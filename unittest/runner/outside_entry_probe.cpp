// Helper for the tests of lines outside entries: a suite whose exit cleanup reports a line,
// which then comes after the run, on the interrupt watcher's thread, or on the reporting
// thread when the report stream fails. Its entries: thread_note attaches a note on a thread
// of its own; waits creates $OUTSIDE_ENTRY_PROBE_DIR/ready and sleeps for up to 30 s.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "leftovers/cleanups.h"
#include "runner/failure.h"
#include "runner/note.h"
#include "runner/report/report_outside_entry.h"
#include "runner/run_main.h"

namespace {

void note_from_a_thread() {
  std::thread([] { runner::attach_note("note from a thread of the entry's own"); }).join();
}

void wait_for_signal() {
  const char* dir = std::getenv("OUTSIDE_ENTRY_PROBE_DIR");
  if (dir == nullptr) throw runner::Failure("OUTSIDE_ENTRY_PROBE_DIR is not set");
  const std::string ready = std::string(dir) + "/ready";
  const base::UniqueFd created(::open(ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  std::this_thread::sleep_for(std::chrono::seconds(30));
  throw runner::Failure("no signal arrived within 30 s");
}

constexpr runner::Entry kEntries[] = {
    {.name = "thread_note", .run = note_from_a_thread},
    {.name = "waits", .run = wait_for_signal},
};

}  // namespace

int main(int argc, char** argv) {
  leftovers::register_exit_cleanup(
      [] { runner::report_outside_entry("line from the exit cleanups"); });
  return runner::run_main(argc, argv, kEntries);
}
