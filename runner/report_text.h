// What the pretty and terse console reports share: the run's header and round lines, the
// failures section and summary at the end (with the notices of entries that passed and the
// run's own notes), the --list listing, the verdict colours, and the lines outside entries
// on standard error. Each of the two reporters is one, showing each verdict in its own way.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runner/entry_result.h"
#include "runner/reporter.h"
#include "runner/selection.h"

namespace runner {

class TextReport : public Reporter {
 public:
  TextReport(const ConsoleStreams& streams, const ReportStyle& style)
      : out_(streams.out), err_(streams.err), color_(style.color), rounds_(style.rounds) {}

  void write(std::string_view text) { write_report(out_, text); }
  // `word` in its verdict's colour, when the report has colour.
  std::string paint(std::string_view word, Verdict verdict) const;

  // "NAME: test" per entry, then the count.
  void listing(const std::vector<SelectedEntry>& entries) override;
  // The facts on the error stream, then the header.
  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override;
  void round_started(std::size_t round) override;
  // Keeps a failed entry's result for the failures section; a reporter that shows the
  // verdict calls it first.
  void entry_finished(const EntryResult& result) override;
  // The failures section, if any entry failed, then the summary line.
  void run_finished(const Summary& summary) override;
  // Touches nothing but the error stream: it may come on another thread.
  void outside_entry(std::string_view line) override { write_error_line(err_, line); }
  // Kept for the notes section; may come on another thread. Never throws.
  void run_note(std::string_view line) noexcept override;

 private:
  std::string label(const EntryResult& result) const;
  void write_failures_section();
  std::string notes_section();

  std::ostream& out_;
  std::ostream& err_;
  bool color_;
  std::size_t rounds_;
  std::vector<EntryResult> failures_;  // in the order they ended
  std::vector<EntryResult> noticed_;   // entries with notices that did not fail
  std::mutex run_notes_mutex_;
  std::vector<std::string> run_notes_;  // lines of the run's own, in the order they came
};

}  // namespace runner
