// The human-readable console reports, pretty and terse (-q): the run's header and round
// lines, a verdict per entry (pretty: a line, "test NAME ... ok"; terse: one character, a
// line per round), the failures section and summary at the end (with the notices of entries
// that passed and the run's own notes), the --list listing, the verdict colours, and the
// lines outside entries on standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runner/entry_result.h"
#include "runner/report/reporter.h"
#include "runner/selection.h"

namespace runner {

class TextReport final : public Reporter {
 public:
  // STYLE.format: pretty or terse.
  TextReport(const ConsoleStreams& streams, const ReportStyle& style)
      : out_(streams.out),
        err_(streams.err),
        terse_(style.format == OutputFormat::terse),
        color_(style.color),
        terminal_(style.terminal),
        rounds_(style.rounds) {}

  void write(std::string_view text) { write_report(out_, text); }
  // `word` in its verdict's colour, when the report has colour.
  std::string paint(std::string_view word, Verdict verdict) const;

  // "NAME: test" per entry, then the count.
  void listing(const std::vector<SelectedEntry>& entries) override;
  // The facts on the error stream, then the header.
  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override;
  void round_started(std::size_t round) override;
  // The verdict, and a failed entry's result kept for the failures section.
  void entry_finished(const EntryResult& result) override;
  // On a terminal only: "test NAME has been running for over N seconds", on a line of its
  // own (terse: after the round's characters so far).
  void entry_running_long(const Entry& entry, double seconds) override;
  // Terse: ends the round's line of characters.
  void round_finished() override;
  // The failures section, if any entry failed, then the summary line.
  void run_finished(const Summary& summary) override;
  // The last line instead of the summary: "test result: interrupted by SIGTERM. 2 passed;
  // 0 failed; 0 ignored; 4 in flight; after 1.20s".
  void run_interrupted(std::string_view reason, const RunTally& tally) override;
  // Touches nothing but the error stream: it may come on another thread.
  void outside_entry(std::string_view line) override { write_error_line(err_, line); }

 private:
  std::string label(const EntryResult& result) const;
  std::string verdict_line(const EntryResult& result) const;
  void write_failures_section();
  std::string notes_section();

  std::ostream& out_;
  std::ostream& err_;
  bool terse_;
  bool line_open_ = false;  // terse: characters written since the last newline
  bool color_;
  bool terminal_;
  std::size_t rounds_;
  std::vector<EntryResult> failures_;  // in the order they ended
  std::vector<EntryResult> noticed_;   // entries with notice lines that did not fail
};

}  // namespace runner
