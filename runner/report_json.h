// The machine-readable console report: one JSON object per line, each with a format_version.
#pragma once

#include <ostream>
#include <string>

#include "runner/reporter.h"
#include "runner/selection.h"

namespace runner {

// The --list listing in this format: one object per selected entry, then their count.
std::string json_listing(const std::vector<SelectedEntry>& entries);

class JsonReporter : public Reporter {
 public:
  JsonReporter(std::ostream& out, std::size_t rounds) : out_(out), rounds_(rounds) {}

  void run_started(std::size_t test_count) override;
  void round_started(std::size_t /*round*/) override {}
  void entry_finished(const EntryResult& outcome) override;
  void round_finished() override {}
  void run_finished(const Summary& summary, const std::vector<EntryResult>& outcomes) override;

 private:
  void write_line(const std::string& fields);

  std::ostream& out_;
  std::size_t rounds_;
};

}  // namespace runner
