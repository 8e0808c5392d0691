/*
 * Keeps an XML report of the run current by building the whole document again from the gathered
 * state after each result. An entry is under way from its start until its result puts it in the
 * finished list, and document() reads both lists. The first of run_finished() and
 * run_interrupted() makes the last write and turns the other into a no-op. A write error is
 * swallowed by the updates before that, thrown by run_finished() and printed by run_interrupted().
 */
#include "runner/report/report_junit.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace runner {

JunitReporter::JunitReporter(std::string path, std::string program, std::ostream& err)
    : file_(std::move(path)), program_(std::move(program)), err_(err) {}

void JunitReporter::run_started(std::size_t /*test_count*/, const std::vector<RunFact>& facts) {
  run_start_ = Clock::now();
  facts_ = facts;
  update();
}

void JunitReporter::entry_started(const Entry& entry, std::size_t round) {
  under_way_.push_back({&entry, round, Clock::now()});
}

void JunitReporter::entry_finished(const EntryResult& result) {
  // The round is compared too, so that ending one round of an entry leaves any other round of it
  // in the list.
  std::erase_if(under_way_, [&](const Started& started) {
    return started.entry == result.entry && started.round == result.round;
  });
  finished_.push_back(junit_testcase(result, program_));
  update();
}

void JunitReporter::run_finished(const Summary& summary) {
  // Set before the write, so a last write that throws is not tried again by a later call.
  if (std::exchange(written_last_, true)) return;
  // A failure is the run's report lost, as a console's is on a full disk.
  const JunitDocument last(program_, finished_, summary.seconds, {}, {}, run_notes(), facts_);
  file_.finish(last.pieces());
}

void JunitReporter::run_interrupted(std::string_view reason, const RunTally& /*tally*/) {
  if (std::exchange(written_last_, true)) return;
  try {
    file_.finish(document(reason.empty() ? "interrupted" : reason).pieces(),
                 kInterruptedWriteBound);
  } catch (const ReportWriteError& error) {
    if (error.code() == std::errc::timed_out) {
      // The bound is divided down to whole seconds: 1000 ms is printed as 1 s.
      write_error_line(err_, fmt::format("error: the JUnit report was not written to {}: nothing "
                                         "read it within {} s",
                                         file_.path(), kInterruptedWriteBound.count() / 1000));
    } else {
      write_error_line(err_, fmt::format("error: {}", error.what()));
    }
  } catch (...) {
    // A replaced file keeps the report it held.
  }
}

JunitDocument JunitReporter::document(std::string_view reason) const {
  std::vector<UnfinishedEntry> unfinished;
  // Read once, so that the times of the entries and of the run are measured to the same instant.
  const Clock::time_point now = Clock::now();
  for (const Started& started : under_way_) {
    unfinished.push_back(
        {started.entry, std::chrono::duration<double>(now - started.at).count(), started.round});
  }
  const double seconds = std::chrono::duration<double>(now - run_start_).count();
  return JunitDocument(program_, finished_, seconds, unfinished, reason, run_notes(), facts_);
}

void JunitReporter::update() const noexcept {
  try {
    file_.update(document({}).pieces());
  } catch (...) {
    // Kept as it was: the run's last write reports a file that cannot be written.
  }
}

}  // namespace runner
