// One listener of a run's report stream: every report format (pretty, terse, JSON lines,
// JUnit) is a Reporter fed the same events in the same order; ReportStream (report_stream.h)
// feeds several at once. Console reporters write whole lines (terse: whole characters) and
// flush each.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runner/entry_result.h"
#include "runner/output_format.h"
#include "runner/run_fact.h"
#include "runner/run_notes.h"
#include "runner/selection.h"

namespace runner {

// What the report stream counts as the run goes, to tell of a run cut short: the verdicts so
// far, and the entries started and not yet ended. The stream keeps the one tally and passes
// it with run_interrupted.
struct RunTally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t in_flight = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  void started() { ++in_flight; }
  void finished(Verdict verdict);
  double seconds() const;
};

// The events of one run, in the order they come: listing (instead of a run, for --list), or
// run_started (with the run's facts), then per round round_started, entry_started and
// entry_finished for each entry (an entry's start always before its end, entries of a round
// interleaved as they run), and round_finished; then run_finished, or run_interrupted when the
// run ended unreported, which every format hears. Each listener overrides the events it shows. All
// come from one thread, except outside_entry, and run_interrupted when an interrupt ends the run.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void listing(const std::vector<SelectedEntry>& /*entries*/) {}
  // TEST_COUNT: entries per round. FACTS: what the suite states of the run (run_fact.h).
  virtual void run_started(std::size_t /*test_count*/, const std::vector<RunFact>& /*facts*/) {}
  virtual void round_started(std::size_t /*round*/) {}  // 1-based
  virtual void entry_started(const Entry& /*entry*/, std::size_t /*round*/) {}
  virtual void entry_finished(const EntryResult& /*result*/) {}
  // The entry has been running for over SECONDS, told once between its start and its end.
  // Only a console report on a terminal shows it, so that a hang is seen as it happens.
  virtual void entry_running_long(const Entry& /*entry*/, double /*seconds*/) {}
  virtual void round_finished() {}
  virtual void run_finished(const Summary& /*summary*/) {}
  // The run ended unreported (REASON: "interrupted by SIGTERM", the failed write): what was
  // gathered is incomplete. From an interrupt it comes on the watcher's thread, inside the
  // interrupt phase: it may take no InterruptHoldoff, and its listener's other events ran
  // under one (report_stream.h). TALLY: the run's counts when it ended.
  virtual void run_interrupted(std::string_view /*reason*/, const RunTally& /*tally*/) {}
  // A line of the run's own that belongs to no entry (a leaked process, a note attached
  // outside an entry), without its newline. May come on any thread at any time, at the same
  // time as the other events: an implementation keeps it apart from their state. Never
  // throws.
  virtual void outside_entry(std::string_view /*line*/) {}

  // Where the run's own notes are (a leak tied to no entry): the stream's, for as long as
  // the listener lives. Without it a listener has none.
  void hear_run_notes_from(const RunNotes& notes) noexcept { run_notes_ = &notes; }

 protected:
  // The run's notes from the FIRST-th on.
  std::vector<std::string> run_notes(std::size_t first = 0) const {
    return run_notes_ == nullptr ? std::vector<std::string>{} : run_notes_->from(first);
  }

 private:
  const RunNotes* run_notes_ = nullptr;
};

// Where a console reporter writes: the report, and standard error for lines outside entries.
struct ConsoleStreams {
  std::ostream& out;
  std::ostream& err;
};

struct ReportStyle {
  OutputFormat format = OutputFormat::pretty;
  bool color = false;
  std::size_t rounds = 1;  // planned rounds; above 1, reports say which round an entry ran in
  bool terminal = false;   // the report goes to a terminal
};

// A report stream that failed (its reader gone, its disk full): nothing more can be reported.
class ReportWriteError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// Writes `text` to the report and flushes it; throws ReportWriteError if the stream fails.
void write_report(std::ostream& out, std::string_view text);

// Writes each fact as "NAME: TEXT" on its own line (write_error_line), the underscores of
// its name shown as spaces.
void write_fact_lines(std::ostream& err, const std::vector<RunFact>& facts) noexcept;

// Writes `line` and a newline to `err` in one write, then flushes, so that another thread's
// output does not tear it. A failed write is dropped (there is nowhere left to report it),
// and the stream is cleared for the next line.
void write_error_line(std::ostream& err, std::string_view line) noexcept;

}  // namespace runner
