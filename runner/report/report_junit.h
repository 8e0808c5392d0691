// The JUnit listener (--junit PATH): gathers every entry's result and keeps the XML
// (junit.h) in its ReportFile up to date, rewritten whole after each verdict, so that the file
// is at any moment the report of what has finished. An interrupt, or a report stream that
// fails, ends it with run_interrupted: it then holds what finished and, as errors, the
// entries under way. It has no interrupt cleanup of its own: the report stream tells it.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/entry_result.h"
#include "runner/report/junit.h"
#include "runner/report/report_file.h"
#include "runner/report/reporter.h"

namespace runner {

class JunitReporter final : public Reporter {
 public:
  // Opens the destination at once (report_file.h), so a bad path fails before the run;
  // throws std::system_error naming the open that failed. `program` names the suite; ERR
  // hears a last write that failed inside an interrupt.
  JunitReporter(std::string path, std::string program, std::ostream& err);

  // Keeps the facts for the testsuite's <properties>.
  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override;
  void entry_started(const Entry& entry, std::size_t round) override;
  void entry_finished(const EntryResult& result) override;
  // Throws ReportWriteError naming the path if the file cannot be written.
  void run_finished(const Summary& summary) override;
  // The last write: what finished, and the entries under way as errors giving REASON. Inside
  // an interrupt the newer cleanups have ended those entries before. A stream gets
  // kInterruptedWriteBound to take it; a failure leaves a file as it was and is said on ERR.
  void run_interrupted(std::string_view reason, const RunTally& tally) override;

  static constexpr std::chrono::milliseconds kInterruptedWriteBound{1000};

 private:
  using Clock = std::chrono::steady_clock;
  struct Started {
    const Entry* entry;
    std::size_t round;
    Clock::time_point at;
  };

  // The report of what has finished, and of what is under way as errors giving `reason`,
  // with the run's notes.
  JunitDocument document(std::string_view reason) const;
  // Replaces the file with what has finished; a failure leaves it as it was, for the run's
  // last write to report.
  void update() const noexcept;

  // Changed only by events, which the report stream delivers under an InterruptHoldoff: an
  // interrupt's last write finds them whole.
  ReportFile file_;
  std::string program_;
  std::ostream& err_;
  Clock::time_point run_start_ = Clock::now();
  std::vector<JunitTestcase> finished_{};  // every round's, in the order they ended
  std::vector<Started> under_way_{};       // in the order they started
  std::vector<RunFact> facts_{};
  bool written_last_ = false;  // run_finished or run_interrupted wrote it for good
};

}  // namespace runner
