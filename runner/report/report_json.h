// The machine-readable console report: one JSON object per line, each with a format_version.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "runner/report/reporter.h"
#include "runner/selection.h"

namespace runner {

class JsonReporter final : public Reporter {
 public:
  JsonReporter(const ConsoleStreams& streams, std::size_t rounds)
      : out_(streams.out), err_(streams.err), rounds_(rounds) {}

  // One object per selected entry, then their count.
  void listing(const std::vector<SelectedEntry>& entries) override;
  // The facts on the error stream, and as fields of the started event.
  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override;
  void entry_started(const Entry& entry, std::size_t round) override;
  // The verdict's event, with the facts of the entry's runs as fields, then a note event per
  // notice line.
  void entry_finished(const EntryResult& result) override;
  void run_finished(const Summary& summary) override;
  // The last line: {"type":"suite","event":"interrupted","reason":R,"signal":S,"passed":N,
  // "failed":N,"ignored":N,"in_flight":N,"exec_time":T} ("signal" when one ended it).
  void run_interrupted(std::string_view reason, const RunTally& tally) override;
  // Touches nothing but the error stream: it may come on another thread.
  void outside_entry(std::string_view line) override { write_error_line(err_, line); }

 private:
  void write_line(const std::string& fields);
  // The round field, when the run has rounds.
  std::string round_field(std::size_t round) const;

  std::ostream& out_;
  std::ostream& err_;
  std::size_t rounds_;
  std::size_t notes_written_ = 0;  // of the run's notes, each written before the next event
};

}  // namespace runner
