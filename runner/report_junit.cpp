/*
 * Turns entry events into a JUnit document, written at the run's start and again after each
 * finished entry. An entry waits in under_way_ from its start until its result arrives, then joins
 * finished_ as a test case. Whichever of run_finished and run_interrupted comes first writes the
 * last document, and the other then does nothing. Of all these writes, only run_finished's lets a
 * failure out.
 */
#include "runner/report_junit.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace runner {

JunitReporter::JunitReporter(std::string path, std::string program)
    : file_(std::move(path)), program_(std::move(program)) {}

void JunitReporter::run_started(std::size_t /*test_count*/, const std::vector<RunFact>& facts) {
  run_start_ = Clock::now();
  facts_ = facts;
  update();
}

void JunitReporter::entry_started(const Entry& entry, std::size_t round) {
  under_way_.push_back({&entry, round, Clock::now()});
}

void JunitReporter::entry_finished(const EntryResult& result) {
  // Entry and round together identify a start; a result with no matching start is still recorded
  // below.
  std::erase_if(under_way_, [&](const Started& started) {
    return started.entry == result.entry && started.round == result.round;
  });
  finished_.push_back(junit_testcase(result, program_));
  update();
}

void JunitReporter::run_finished(const Summary& summary) {
  // Set before the write, so even a write that fails is the last: a later interrupt does not try
  // again.
  if (std::exchange(written_last_, true)) return;
  try {
    write(JunitDocument(program_, finished_, summary.seconds, {}, {}, run_notes(), facts_));
  } catch (const std::runtime_error& error) {
    // The run's report is lost as a console's is on a full disk.
    throw ReportWriteError(std::make_error_code(std::errc::io_error), error.what());
  }
}

void JunitReporter::run_interrupted(std::string_view reason) {
  if (std::exchange(written_last_, true)) return;
  try {
    write(document(reason.empty() ? "interrupted" : reason));
  } catch (...) {
    // The file keeps the report it held.
  }
}

JunitDocument JunitReporter::document(std::string_view reason) const {
  std::vector<UnfinishedEntry> unfinished;
  // One reading serves all the durations: an entry started 2 s into the run and cut off at 5 s
  // shows 3 s of a 5 s total.
  const Clock::time_point now = Clock::now();
  for (const Started& started : under_way_) {
    unfinished.push_back({started.entry, std::chrono::duration<double>(now - started.at).count()});
  }
  const double seconds = std::chrono::duration<double>(now - run_start_).count();
  return JunitDocument(program_, finished_, seconds, unfinished, reason, run_notes(), facts_);
}

void JunitReporter::write(const JunitDocument& document) const {
  // These are views, so what they point at must stay alive until replace returns.
  const std::vector<std::string_view> pieces = document.pieces();
  file_.replace(pieces);
}

void JunitReporter::update() const noexcept {
  try {
    write(document({}));
  } catch (...) {
    // Kept as it was: the run's last write reports a file that cannot be written.
  }
}

}  // namespace runner
