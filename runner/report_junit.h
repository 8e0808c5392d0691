// The JUnit listener (--junit PATH): gathers every entry's result and writes the XML
// (junit.h) into its ReportFile when the run finishes; a run that ends unreported leaves no
// file.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runner/entry_result.h"
#include "runner/report_file.h"
#include "runner/reporter.h"

namespace runner {

class JunitReporter final : public Reporter {
 public:
  // Creates the file empty at once (report_file.h), so a bad path fails before the run;
  // throws std::system_error naming the open that failed. `program` names the suite.
  JunitReporter(std::string path, std::string program);

  void entry_finished(const EntryResult& result) override { results_.push_back(result); }
  // Throws std::runtime_error naming the path if the file cannot be written.
  void run_finished(const Summary& summary) override;
  void run_interrupted(std::string_view reason) override;
  // Kept for the testsuite's <system-err>.
  void run_note(std::string_view line) override;

 private:
  std::optional<ReportFile> file_;  // gone once the run ended unreported
  std::string program_;
  std::vector<EntryResult> results_;  // every round's, in the order they ended
  std::mutex notes_mutex_;            // run notes come on any thread
  std::vector<std::string> run_notes_;
};

}  // namespace runner
