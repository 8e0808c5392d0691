// The console report of a run, as the reporting thread sees it: one call per event.
// Implementations write whole lines (or, terse, whole characters) and flush each.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "runner/entry_result.h"
#include "runner/options.h"

namespace runner {

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void run_started(std::size_t test_count) = 0;  // entries per round
  virtual void round_started(std::size_t round) = 0;
  virtual void entry_finished(const EntryResult& outcome) = 0;
  virtual void round_finished() = 0;
  // `outcomes` holds every entry of every round, in the order they ended.
  virtual void run_finished(const Summary& summary, const std::vector<EntryResult>& outcomes) = 0;
};

struct ReportStyle {
  OutputFormat format = OutputFormat::pretty;
  bool color = false;
  std::size_t rounds = 1;  // planned rounds; above 1, reports say which round an entry ran in
};

std::unique_ptr<Reporter> make_reporter(std::ostream& out, const ReportStyle& style);

// A report stream that failed (its reader gone, its disk full): nothing more can be reported.
class ReportWriteError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// Writes `text` to the report and flushes it; throws ReportWriteError if the stream fails.
void write_report(std::ostream& out, std::string_view text);

}  // namespace runner
