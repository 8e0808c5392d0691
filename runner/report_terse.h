// The terse console report (-q): one character per entry, a line per round, then the
// failures and a summary as the pretty report has them.
#pragma once

#include "runner/report_text.h"
#include "runner/reporter.h"

namespace runner {

class TerseReporter final : public Reporter {
 public:
  TerseReporter(const ConsoleStreams& streams, const ReportStyle& style) : text_(streams, style) {}

  void listing(const std::vector<SelectedEntry>& entries) override { text_.listing(entries); }
  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override {
    text_.run_started(test_count, facts);
  }
  void round_started(std::size_t round) override { text_.round_started(round); }
  void entry_finished(const EntryResult& result) override;
  void round_finished() override;
  void run_finished(const Summary& summary) override { text_.run_finished(summary); }
  void outside_entry(std::string_view line) override { text_.outside_entry(line); }
  void run_note(std::string_view line) override { text_.run_note(line); }

 private:
  TextReport text_;
  bool line_open_ = false;  // characters written since the last newline
};

}  // namespace runner
