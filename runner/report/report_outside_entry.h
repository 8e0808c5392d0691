// Lines of the run's own that belong to no entry: a process a run left behind, a note
// attached outside an entry. Each is an event of the live run's report stream, whose console
// reporter writes it to standard error; with no run live (before one, or after it, in the
// exit cleanups) a reporter of its own writes it there. Any thread may report one at any
// time, the interrupt watcher's on its way out included; each is written whole.
#pragma once

#include <string_view>

namespace runner {

class ReportStream;

// `line` without its newline. A line that cannot be written is dropped.
void report_outside_entry(std::string_view line) noexcept;
// The same, and kept by the live run's report too (ReportStream::run_note).
void report_run_note(std::string_view line) noexcept;

// While one lives, report_outside_entry delivers to `listener` (a run's ReportStream), which
// must outlive it and take lines from any thread. Routes nest: the one before comes back
// when this one goes, and going waits for a line being delivered.
class OutsideEntryRoute {
 public:
  explicit OutsideEntryRoute(ReportStream& listener);
  ~OutsideEntryRoute();
  OutsideEntryRoute(const OutsideEntryRoute&) = delete;
  OutsideEntryRoute& operator=(const OutsideEntryRoute&) = delete;

 private:
  ReportStream* outer_;
};

}  // namespace runner
