#include "runner/report_junit.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "leftovers/cleanups.h"

namespace runner {

JunitReporter::JunitReporter(std::string path, std::string program)
    : report_(
          [&] {
            return std::make_unique<Report>(
                Report{.file = ReportFile(std::move(path)), .program = std::move(program)});
          },
          [this](Report& report) {
            // The last write: the entries under way were ended by the newer cleanups before.
            const std::string reason(leftovers::interrupt_reason());
            try {
              report.write(report.document(report.seconds_since(report.run_start),
                                           reason.empty() ? "interrupted" : reason, run_notes()));
            } catch (...) {
              // The file keeps the report it held.
            }
          }) {}

void JunitReporter::run_started(std::size_t /*test_count*/, const std::vector<RunFact>& facts) {
  const leftovers::InterruptHoldoff holdoff;
  report_->run_start = Clock::now();
  report_->facts = facts;
  report_->update(run_notes());
}

void JunitReporter::entry_started(const Entry& entry, std::size_t round) {
  const leftovers::InterruptHoldoff holdoff;
  report_->under_way.push_back({&entry, round, Clock::now()});
}

void JunitReporter::entry_finished(const EntryResult& result) {
  const leftovers::InterruptHoldoff holdoff;
  std::vector<Started>& under_way = report_->under_way;
  std::erase_if(under_way, [&](const Started& started) {
    return started.entry == result.entry && started.round == result.round;
  });
  report_->finished.push_back(junit_testcase(result, report_->program));
  report_->update(run_notes());
}

void JunitReporter::run_finished(const Summary& summary) {
  report_.release([&](const Report& report) {
    try {
      report.write(JunitDocument(report.program, report.finished, summary.seconds, {}, {},
                                 run_notes(), report.facts));
    } catch (const std::runtime_error& error) {
      // The run's report is lost as a console's is on a full disk.
      throw ReportWriteError(std::make_error_code(std::errc::io_error), error.what());
    }
  });
}

void JunitReporter::run_interrupted(std::string_view reason) {
  report_.release([&](const Report& report) {
    report.write(report.document(report.seconds_since(report.run_start), reason, run_notes()));
  });
}

void JunitReporter::run_note(std::string_view line) {
  try {
    const std::lock_guard lock(notes_mutex_);
    run_notes_.emplace_back(line);
  } catch (...) {
    // Still on standard error (outside_entry).
  }
}

std::vector<std::string> JunitReporter::run_notes() const {
  const std::lock_guard lock(notes_mutex_);
  return run_notes_;
}

JunitDocument JunitReporter::Report::document(double seconds, std::string_view reason,
                                              const std::vector<std::string>& run_notes) const {
  std::vector<UnfinishedEntry> unfinished;
  const Clock::time_point now = Clock::now();
  for (const Started& started : under_way) {
    unfinished.push_back({started.entry, std::chrono::duration<double>(now - started.at).count()});
  }
  return JunitDocument(program, finished, seconds, unfinished, reason, run_notes, facts);
}

void JunitReporter::Report::write(const JunitDocument& document) const {
  const std::vector<std::string_view> pieces = document.pieces();
  file.replace(pieces);
}

double JunitReporter::Report::seconds_since(Clock::time_point start) const {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void JunitReporter::Report::update(const std::vector<std::string>& run_notes) const noexcept {
  try {
    write(document(seconds_since(run_start), {}, run_notes));
  } catch (...) {
    // Kept as it was: the run's last write reports a file that cannot be written.
  }
}

}  // namespace runner
