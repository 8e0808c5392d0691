// The report stream's multiplexer: every listener hears each event, the console first; a
// console whose report fails is told nothing more but lines outside entries, its handler is
// told once with no lock held, and the other listeners end with run_interrupted.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "runner/report/report_stream.h"
#include "runner/report/reporter.h"
#include "unittest/support/case_name.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using Log = std::vector<std::string>;

// Writes each event it hears into a shared log as "NAME: EVENT"; throws ReportWriteError,
// as a full disk would, for the event named `fails_on`.
class Recorder : public runner::Reporter {
 public:
  Recorder(std::string name, Log& log, std::string fails_on = {})
      : name_(std::move(name)), log_(log), fails_on_(std::move(fails_on)) {}

  void listing(const std::vector<runner::SelectedEntry>& entries) override {
    record("listing " + std::to_string(entries.size()));
  }
  void run_started(std::size_t test_count, const std::vector<runner::RunFact>& facts) override {
    std::string event = "run_started " + std::to_string(test_count);
    for (const runner::RunFact& fact : facts) event += " " + fact.name;
    record(event);
  }
  void round_started(std::size_t round) override {
    record("round_started " + std::to_string(round));
  }
  void entry_started(const runner::Entry& entry, std::size_t round) override {
    record("entry_started " + std::string(entry.name) + " " + std::to_string(round));
  }
  void entry_finished(const runner::EntryResult& result) override {
    record("entry_finished " + std::string(result.entry->name));
  }
  void round_finished() override { record("round_finished"); }
  void run_finished(const runner::Summary& summary) override {
    record("run_finished " + std::to_string(summary.passed));
  }
  void run_interrupted(std::string_view reason, const runner::RunTally& /*tally*/) override {
    record("run_interrupted " + std::string(reason));
  }
  void outside_entry(std::string_view line) override {
    log_.push_back(name_ + ": outside_entry " + std::string(line));
  }

 private:
  void record(const std::string& event) {
    if (!fails_on_.empty() && event.starts_with(fails_on_)) {
      throw runner::ReportWriteError(ENOSPC, std::generic_category(), "writing the report failed");
    }
    log_.push_back(name_ + ": " + event);
  }

  std::string name_;
  Log& log_;
  std::string fails_on_;
};

constexpr runner::Entry kEntry{.name = "alpha"};

// A whole run of one entry, and a line outside it, told to `stream`.
void tell_a_run(runner::Reporter& stream) {
  stream.run_started(1, {});
  stream.round_started(1);
  stream.entry_started(kEntry, 1);
  stream.outside_entry("leaked process 7 (sleep): killed");
  runner::EntryResult result;
  result.entry = &kEntry;
  stream.entry_finished(result);
  stream.round_finished();
  stream.run_finished({.passed = 1});
}

std::vector<std::unique_ptr<runner::Reporter>> junit_recorder(Log& log) {
  std::vector<std::unique_ptr<runner::Reporter>> others;
  others.push_back(std::make_unique<Recorder>("junit", log));
  return others;
}

TEST(ReportStream, FeedsEachEventToEveryListenerConsoleFirst) {
  Log log;
  runner::ReportStream stream(std::make_unique<Recorder>("console", log), junit_recorder(log), {});
  tell_a_run(stream);
  EXPECT_EQ(log, (Log{"console: run_started 1", "junit: run_started 1", "console: round_started 1",
                      "junit: round_started 1", "console: entry_started alpha 1",
                      "junit: entry_started alpha 1",
                      "console: outside_entry leaked process 7 (sleep): killed",
                      "junit: outside_entry leaked process 7 (sleep): killed",
                      "console: entry_finished alpha", "junit: entry_finished alpha",
                      "console: round_finished", "junit: round_finished", "console: run_finished 1",
                      "junit: run_finished 1"}));
  EXPECT_EQ(stream.console_failure(), std::nullopt);
}

struct LostConsoleCase {
  std::string description;
  std::string fails_on;  // the console event whose write fails
  Log heard;             // what the log holds then
};

class LostConsole : public testing::TestWithParam<LostConsoleCase> {};

// The handler asks the stream and reports a line, as run_main's exit cleanups do: with a lock
// of the stream still held that would never return.
TEST_P(LostConsole, IsToldOnceAndTheOthersEndInterrupted) {
  const LostConsoleCase& c = GetParam();
  Log log;
  Log told;
  runner::ReportStream* heard_by = nullptr;
  runner::ReportStream stream(std::make_unique<Recorder>("console", log, c.fails_on),
                              junit_recorder(log), [&](std::string_view reason) {
                                told.emplace_back(reason);
                                heard_by->outside_entry("line from the cleanups");
                                told.push_back(heard_by->console_failure().value_or("none"));
                              });
  heard_by = &stream;
  tell_a_run(stream);
  const std::string reason = "writing the report failed: No space left on device";
  EXPECT_EQ(told, (Log{reason, reason}));
  EXPECT_EQ(log, c.heard);
  EXPECT_EQ(stream.console_failure(), reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostConsole,
    testing::Values(
        LostConsoleCase{
            "at an entry's start",
            "entry_started",
            {"console: run_started 1", "junit: run_started 1", "console: round_started 1",
             "junit: round_started 1", "junit: entry_started alpha 1",
             "console: outside_entry line from the cleanups",
             "junit: outside_entry line from the cleanups",
             // lines outside entries go to standard error: still written
             "console: outside_entry leaked process 7 (sleep): killed",
             "junit: outside_entry leaked process 7 (sleep): killed", "junit: entry_finished alpha",
             "junit: round_finished",
             "junit: run_interrupted writing the report failed: No space left on "
             "device"}},
        // The console's last event fails: the others hear that the run was not reported.
        LostConsoleCase{"at the summary",
                        "run_finished",
                        {"console: run_started 1", "junit: run_started 1",
                         "console: round_started 1", "junit: round_started 1",
                         "console: entry_started alpha 1", "junit: entry_started alpha 1",
                         "console: outside_entry leaked process 7 (sleep): killed",
                         "junit: outside_entry leaked process 7 (sleep): killed",
                         "console: entry_finished alpha", "junit: entry_finished alpha",
                         "console: round_finished", "junit: round_finished",
                         "junit: run_interrupted writing the report failed: No space left on "
                         "device",
                         "console: outside_entry line from the cleanups",
                         "junit: outside_entry line from the cleanups"}}),
    CaseName());

// A listener beside the console (GitHub's, which writes to its standard output) hears each
// event after it and before the others, and is guarded with it: once the console's side fails
// it hears nothing more but lines outside entries.
TEST(ReportStream, ListenersBesideTheConsoleAreGuardedWithIt) {
  Log log;
  std::vector<std::unique_ptr<runner::Reporter>> console_side;
  console_side.push_back(std::make_unique<Recorder>("console", log, "round_finished"));
  console_side.push_back(std::make_unique<Recorder>("github", log));
  runner::ReportStream stream(std::move(console_side), junit_recorder(log), {});
  tell_a_run(stream);
  EXPECT_EQ(
      log,
      (Log{"console: run_started 1", "github: run_started 1", "junit: run_started 1",
           "console: round_started 1", "github: round_started 1", "junit: round_started 1",
           "console: entry_started alpha 1", "github: entry_started alpha 1",
           "junit: entry_started alpha 1",
           "console: outside_entry leaked process 7 (sleep): killed",
           "github: outside_entry leaked process 7 (sleep): killed",
           "junit: outside_entry leaked process 7 (sleep): killed", "console: entry_finished alpha",
           "github: entry_finished alpha", "junit: entry_finished alpha", "junit: round_finished",
           "junit: run_interrupted writing the report failed: No space left on device"}));
}

// Keeps the tally its run_interrupted heard.
class TallyHeard : public runner::Reporter {
 public:
  explicit TallyHeard(std::optional<runner::RunTally>& heard) : heard_(heard) {}
  void run_interrupted(std::string_view /*reason*/, const runner::RunTally& tally) override {
    heard_ = tally;
  }

 private:
  std::optional<runner::RunTally>& heard_;
};

// The stream counts the run once, for every listener: verdicts so far and entries in flight,
// from the run's start (a second run_started starts the count again).
TEST(ReportStream, PassesItsTallyWhenTheRunIsCutShort) {
  std::optional<runner::RunTally> console_heard;
  std::optional<runner::RunTally> junit_heard;
  std::vector<std::unique_ptr<runner::Reporter>> others;
  others.push_back(std::make_unique<TallyHeard>(junit_heard));
  runner::ReportStream stream(std::make_unique<TallyHeard>(console_heard), std::move(others), {});
  constexpr runner::Entry kOther{.name = "beta"};
  constexpr runner::Entry kThird{.name = "gamma"};
  runner::EntryResult result;
  result.entry = &kEntry;
  stream.run_started(3, {});
  stream.entry_started(kEntry, 1);
  stream.entry_finished(result);  // a verdict of a run that started again is not counted
  stream.run_started(3, {});
  for (const runner::Entry* entry : {&kEntry, &kOther, &kThird}) stream.entry_started(*entry, 1);
  stream.entry_finished(result);
  result.entry = &kOther;
  result.verdict = runner::Verdict::failed;
  stream.entry_finished(result);
  stream.run_interrupted("interrupted by SIGTERM", {});
  for (const auto& heard : {console_heard, junit_heard}) {
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->passed, 1U);
    EXPECT_EQ(heard->failed, 1U);
    EXPECT_EQ(heard->ignored, 0U);
    EXPECT_EQ(heard->in_flight, 1U);
  }
}

}  // namespace
}  // namespace runner_test
