// The JUnit listener (--junit PATH): gathers every entry's result and keeps the XML
// (junit.h) in its ReportFile up to date, rewritten whole after each verdict, so that the file
// is at any moment the report of what has finished. An interrupt, or a report stream that
// fails, leaves it holding what finished and, as errors, the entries then under way.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "leftovers/interruptible.h"
#include "runner/entry_result.h"
#include "runner/junit.h"
#include "runner/report_file.h"
#include "runner/reporter.h"

namespace runner {

class JunitReporter final : public Reporter {
 public:
  // Creates the file empty at once (report_file.h), so a bad path fails before the run;
  // throws std::system_error naming the open that failed. `program` names the suite.
  JunitReporter(std::string path, std::string program);

  // Keeps the facts for the testsuite's <properties>.
  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override;
  void entry_started(const Entry& entry, std::size_t round) override;
  void entry_finished(const EntryResult& result) override;
  // Throws ReportWriteError naming the path if the file cannot be written.
  void run_finished(const Summary& summary) override;
  void run_interrupted(std::string_view reason) override;
  // Kept for the testsuite's <system-err>.
  void run_note(std::string_view line) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Started {
    const Entry* entry;
    std::size_t round;
    Clock::time_point at;
  };
  // What the file shows; changed only under an InterruptHoldoff, so that the interrupt
  // cleanup, which writes it one last time, finds it whole and no write under way.
  struct Report {
    ReportFile file;
    std::string program;
    Clock::time_point run_start = Clock::now();
    std::vector<JunitTestcase> finished{};  // every round's, in the order they ended
    std::vector<Started> under_way{};       // in the order they started
    std::vector<RunFact> facts{};

    // The report of what has finished, and of what is under way as errors giving `reason`,
    // with the run's notes.
    JunitDocument document(double seconds, std::string_view reason,
                           const std::vector<std::string>& run_notes) const;
    // Replaces the file with DOCUMENT; throws as ReportFile::replace does.
    void write(const JunitDocument& document) const;
    double seconds_since(Clock::time_point start) const;
    // Replaces the file; a failure leaves it as it was, for the run's last write to report.
    void update(const std::vector<std::string>& run_notes) const noexcept;
  };

  std::vector<std::string> run_notes() const;

  // Declared before the report, which outlives them: its interrupt cleanup reads the notes.
  mutable std::mutex notes_mutex_;  // run notes come on any thread
  std::vector<std::string> run_notes_;
  leftovers::Interruptible<Report> report_;  // released once the run's last write is done
};

}  // namespace runner
