// Whole runs: exit statuses, concurrency, --repeat and the shard status file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/exit_status.h"
#include "runner/failure.h"
#include "unittest/runner/run_capture.h"
#include "unittest/runner/sample_catalogue.h"
#include "unittest/support/case_name.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using test_support::ScratchDirectory;

// One command line and environment with the exit status they must give; empty args select the
// whole sample catalogue.
struct StatusCase {
  std::string description;
  std::vector<std::string> args;
  Environment environment;
  int status;
};

class ExitStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusTest, MatchesWhatRan) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(run_captured(sample_catalogue(), c.args, {.environment = c.environment}).status,
            c.status);
}

// The entries' own behaviour gives the rows their meaning. delta throws when it runs, so success
// shows that it was left out; expected_failure throws and still counts as a success, while
// unexpected_pass returns normally and fails the run.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatusTest,
    testing::Values(
        StatusCase{"some entries fail", {}, {}, runner::kExitTestFailed},
        StatusCase{"all selected pass", {"alpha", "quiet_note"}, {}, runner::kExitSuccess},
        StatusCase{"an ignored failing entry is not run", {"delta"}, {}, runner::kExitSuccess},
        StatusCase{"an expected failure fails", {"expected_failure"}, {}, runner::kExitSuccess},
        StatusCase{"an expected failure passes", {"unexpected_pass"}, {}, runner::kExitTestFailed},
        StatusCase{"nothing selected", {"zeta"}, {}, runner::kExitSuccess},
        StatusCase{"listing", {"--list"}, {}, runner::kExitSuccess},
        StatusCase{"bad option", {"--test-threads", "0"}, {}, runner::kExitUsage},
        StatusCase{"bad shard variables",
                   {},
                   {{"TEST_TOTAL_SHARDS", "x"}, {"TEST_SHARD_INDEX", "0"}},
                   runner::kExitUsage}),
    CaseName());

// Two entries that each wait (at most 2 s) for the other to have started: they pass
// only when they run at the same time.
std::atomic<bool> first_started;
std::atomic<bool> second_started;

// Raises its own flag before looking at the other, so two entries running together release each
// other. The deadline turns a partner that never starts into a failed entry instead of a hang.
void wait_for(std::atomic<bool>& mine, const std::atomic<bool>& other) {
  mine = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!other) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw runner::Failure("the other entry did not start within 2 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The lambdas capture nothing, which lets the table be constexpr; they share state through the two
// flags at namespace scope.
constexpr runner::Entry kMeeting[] = {
    {.name = "first", .run = [] { wait_for(first_started, second_started); }},
    {.name = "second", .run = [] { wait_for(second_started, first_started); }},
};

class ConcurrencyTest : public testing::Test {
 protected:
  // The flags stay true after a run. Left over from an earlier test, they would let both entries
  // pass without ever meeting.
  void SetUp() override { first_started = second_started = false; }
};

TEST_F(ConcurrencyTest, TwoThreadsRunTwoEntriesAtOnce) {
  Captured run = run_captured(kMeeting, {"--test-threads", "2"});
  EXPECT_EQ(run.status, runner::kExitSuccess) << run.out;
}

// The only worker is busy with first, so second cannot start and first gives up after its 2 s. Its
// flag stays raised, though, so second finds it and passes at once: hence FAILED, then ok.
TEST_F(ConcurrencyTest, OneThreadRunsThemOneAfterTheOther) {
  Captured run = run_captured(kMeeting, {"--test-threads", "1"});
  EXPECT_EQ(run.status, runner::kExitTestFailed);
  EXPECT_NE(run.out.find("test first ... FAILED\ntest second ... ok\n"), std::string::npos)
      << run.out;
}

// Entries that wait, as the suite's do: each waits (at most 2 s) until `gathering_size` of
// them have started, and the most that ran at once is recorded.
std::atomic<std::size_t> gathering_size;
// Counts arrivals and never goes down during a run, unlike gathering_now, which drops as entries
// leave. Waiting on this one means an early leaver cannot strand those still checking.
std::atomic<std::size_t> gathered;
std::atomic<std::size_t> gathering_now;
std::atomic<std::size_t> gathering_peak;

// Entries that start after the target is reached do not wait: with a target of 3 and five entries,
// the fourth arrival makes the count 4 and goes straight through.
void gather() {
  const std::size_t now = ++gathering_now;
  // Raises the peak to now unless it is already as high. A failed exchange reloads peak: with now
  // at 3 and peak read as 1, another thread storing 4 makes the exchange fail, peak becomes 4 and
  // the loop ends.
  for (std::size_t peak = gathering_peak; now > peak;) {
    if (gathering_peak.compare_exchange_weak(peak, now)) break;
  }
  // Comes after the peak is recorded, because this increment may release the others. Once the
  // target is reached, every entry counted in it has already put its number into the peak.
  ++gathered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (gathered < gathering_size) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Leaving by the exception must lower the count too, or later entries would record a peak
      // that includes this one.
      --gathering_now;
      throw runner::Failure("the others did not start within 2 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  --gathering_now;
}

constexpr std::size_t kMostGathered = 16;
// Builds the table at compile time. The names point at string literals, so their text outlives the
// local array.
constexpr auto kGathering = [] {
  constexpr std::string_view names[kMostGathered] = {
      "waits_00", "waits_01", "waits_02", "waits_03", "waits_04", "waits_05",
      "waits_06", "waits_07", "waits_08", "waits_09", "waits_10", "waits_11",
      "waits_12", "waits_13", "waits_14", "waits_15"};
  std::array<runner::Entry, kMostGathered> entries{};
  for (std::size_t i = 0; i < kMostGathered; ++i) entries[i] = {.name = names[i], .run = gather};
  return entries;
}();

// More waiting entries than the machine has hardware threads (up to the table's 16).
std::size_t more_than_hardware_threads() {
  // hardware_concurrency may return 0 when the number is unknown, which gives one entry. A machine
  // with 8 threads gives 9, one with 32 gives 16; the cap keeps the span inside kGathering.
  return std::min<std::size_t>(std::thread::hardware_concurrency() + 1, kMostGathered);
}

struct GatheringCase {
  std::string description;
  std::vector<std::string> args;
  // How many entries of kGathering to run, at most kMostGathered. It can exceed peak, and the rest
  // then run as workers come free.
  std::size_t (*entries)();
  std::size_t peak;  // expected: the most that run at once
};

class GatheringTest : public testing::TestWithParam<GatheringCase> {};

// The expected peak is also the number each entry waits for, so the two checks cover both
// directions. With too few workers the entries time out and the status fails; with too many, the
// recorded peak can rise above the expected one.
TEST_P(GatheringTest, RunsAsManyAtOnceAsTheWorkersAllow) {
  const GatheringCase& c = GetParam();
  // Set before the run, since the entries read the target and add to the counters as soon as they
  // start.
  gathering_size = c.peak;
  gathered = gathering_now = gathering_peak = 0;
  const std::span<const runner::Entry> entries(kGathering.data(), c.entries());
  Captured run = run_captured(entries, c.args);
  EXPECT_EQ(run.status, runner::kExitSuccess) << run.out;
  EXPECT_EQ(gathering_peak, c.peak);
}

INSTANTIATE_TEST_SUITE_P(Table, GatheringTest,
                         testing::Values(
                             // entries that wait are not held back to one per core
                             GatheringCase{"by default every waiting entry at once",
                                           {},
                                           more_than_hardware_threads,
                                           more_than_hardware_threads()},
                             // the option is a count, not a hint
                             GatheringCase{"test threads 3 runs exactly 3 at once",
                                           {"--test-threads", "3"},
                                           [] { return std::size_t{5}; },
                                           3}),
                         CaseName());

// Passes except on its second call: a flake for --repeat to find.
std::atomic<int> flaky_calls;

// The counter runs on across rounds, and flaky is called once a round, so its second call falls in
// round 2.
constexpr runner::Entry kFlaky[] = {
    {.name = "steady", .run = [] {}},
    {.name = "flaky",
     .run =
         [] {
           if (++flaky_calls == 2) throw runner::Failure("flaky failed on call 2");
         }},
};

class RepeatTest : public testing::Test {
 protected:
  // The counter outlives a test; without the reset, flaky might be past its second call already
  // and never fail.
  void SetUp() override { flaky_calls = 0; }
};

// The result line adds up the rounds that ran: two passes in round 1, then one pass and one
// failure in round 2, make 3 passed and 1 failed. Round 3 never starts. One thread keeps the
// entries' lines in table order, which the exact comparison needs.
TEST_F(RepeatTest, StopsAfterTheFirstRoundWithAFailure) {
  Captured run = run_captured(kFlaky, {"--repeat", "3", "--test-threads", "1"});
  EXPECT_EQ(mask_times(run.out), R"(
running 2 tests
round 1 of 3
test steady ... ok
test flaky ... ok
round 2 of 3
test steady ... ok
test flaky ... FAILED

failures:

---- flaky (round 2) ----
flaky failed on call 2

failures:
    flaky (round 2)

test result: FAILED. 3 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in Ts

)");
  EXPECT_EQ(run.status, runner::kExitTestFailed);
}

// Three rounds of two entries make six calls, of which one fails, so 5 passed. With -q each entry
// is a single character, and the F in the second round is flaky's.
TEST_F(RepeatTest, KeepGoingRunsEveryRound) {
  Captured run =
      run_captured(kFlaky, {"--repeat", "3", "--keep-going", "-q", "--test-threads", "1"});
  EXPECT_EQ(mask_times(run.out), R"(
running 2 tests
round 1 of 3
..
round 2 of 3
.F
round 3 of 3
..

failures:

---- flaky (round 2) ----
flaky failed on call 2

failures:
    flaky (round 2)

test result: FAILED. 5 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in Ts

)");
}

// JUnit tools key a testcase by its name: each round's are named apart from round 2 on, the
// first round's as without --repeat, in the file and in its failure.
TEST_F(RepeatTest, JunitNamesEachRoundsTestcasesApart) {
  const ScratchDirectory dir;
  const std::string path = dir.file("report.xml");
  // flaky fails in round 2, so the names read back below include that of a failed testcase.
  run_captured(kFlaky, {"--repeat", "2", "--keep-going", "--test-threads", "1", "--junit", path});
  const std::string xml = test_support::read_file(path);
  std::vector<std::string> names;
  const std::string key = "<testcase name=\"";
  // Takes the text between the key and the next quote. Searching on from at + 1 moves past the
  // match just found, so each testcase gives one name, in file order.
  for (auto at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    names.push_back(xml.substr(start, xml.find('"', start) - start));
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"steady", "flaky", "steady (round 2)", "flaky (round 2)"}))
      << xml;
}

// Passes add up over the rounds, but the entry filtered out is counted once: 2 passed and 1
// filtered out, not 2.
TEST_F(RepeatTest, PassingRoundsAllRun) {
  Captured run = run_captured(kFlaky, {"--repeat", "2", "--exact", "steady"});
  EXPECT_NE(run.out.find("test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; "
                         "1 filtered out;"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, runner::kExitSuccess);
}

// Standard error is compared whole, so an empty err demands silence and any extra line fails the
// row.
struct NoMatchCase {
  std::string description;
  std::vector<std::string> args;
  Environment environment;
  std::string err;  // all of standard error
};

class NoMatchTest : public testing::TestWithParam<NoMatchCase> {};

// A selection that matches nothing is said on standard error, and is still a success.
TEST_P(NoMatchTest, SaysSoOnStandardErrorAndSucceeds) {
  const NoMatchCase& c = GetParam();
  const Captured run = run_captured(sample_catalogue(), c.args, {.environment = c.environment});
  EXPECT_EQ(run.status, runner::kExitSuccess);
  EXPECT_EQ(run.err, c.err);
}

// In the row with everything skipped, 'alpha' and 'bet' do match alpha and beta, but both names
// contain an 'a' and --skip removes them. The message therefore names the skips as well as the
// filters.
INSTANTIATE_TEST_SUITE_P(
    Table, NoMatchTest,
    testing::Values(NoMatchCase{"a typo", {"zeta"}, {}, "no entry matches 'zeta'\n"},
                    NoMatchCase{"a part of a name with --exact",
                                {"--exact", "alph"},
                                {},
                                "no entry matches 'alph' (--exact)\n"},
                    NoMatchCase{"filters all skipped",
                                {"alpha", "bet", "--skip", "a"},
                                {},
                                "no entry matches 'alpha' or 'bet' (--skip 'a')\n"},
                    NoMatchCase{"listing too", {"--list", "zeta"}, {}, "no entry matches 'zeta'\n"},
                    NoMatchCase{"from the test bridge",
                                {},
                                {{"TESTBRIDGE_TEST_ONLY", "zeta"}},
                                "no entry matches 'zeta'\n"},
                    // the filter matches, in another shard: nothing to say
                    NoMatchCase{"an empty shard",
                                {"--exact", "alpha"},
                                {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}},
                                ""},
                    NoMatchCase{"a match", {"--exact", "alpha"}, {}, ""}),
    CaseName());

// One entry that runs for 1.5 s, far past the 50 ms after which an entry is told, and one that
// ends at once.
constexpr runner::Entry kOneSlow[] = {
    {.name = "slow", .run = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }},
    {.name = "quick", .run = [] {}},
};

struct RunningLongCase {
  std::string description;
  std::vector<std::string> args;
  bool terminal;
  bool told;  // "test slow has been running for over 0.05 seconds" on standard output
};

class RunningLongTest : public testing::TestWithParam<RunningLongCase> {};

// The setting is lowered to 50 ms because slow, at 1.5 s, would never reach the default of 5 s.
TEST_P(RunningLongTest, IsToldOnceOnATerminalsConsoleReportOnly) {
  const RunningLongCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // Two threads let quick run beside slow, and no colour keeps escape codes out of the text
  // searched for below.
  args.insert(args.end(), {"--test-threads", "2", "--color", "never"});
  const Captured run =
      run_captured(kOneSlow, args,
                   {.terminal = c.terminal, .running_long_after = std::chrono::milliseconds(50)});
  EXPECT_EQ(run.status, runner::kExitSuccess);
  const std::string line = "test slow has been running for over 0.05 seconds\n";
  const std::size_t at = run.out.find(line);
  EXPECT_EQ(at != std::string::npos, c.told) << run.out;
  if (at != std::string::npos) {
    // slow runs for thirty times the limit, so a message repeated at each interval would show up
    // here.
    EXPECT_EQ(run.out.find(line, at + 1), std::string::npos) << "told once: " << run.out;
    // The test for 0 comes first, as there is no character before the start to look at. In terse
    // mode the round's characters have no line end of their own, so this shows that one was put
    // before the message.
    EXPECT_TRUE(at == 0 || run.out[at - 1] == '\n') << "on a line of its own: " << run.out;
  }
  EXPECT_EQ(run.out.find("test quick has been running"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("has been running"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunningLongTest,
    testing::Values(RunningLongCase{"pretty on a terminal", {}, true, true},
                    // after the round's characters so far, on a line of its own
                    RunningLongCase{"terse on a terminal", {"-q"}, true, true},
                    // a log or a pipe keeps the report's bytes as they always are
                    RunningLongCase{"pretty off a terminal", {}, false, false},
                    RunningLongCase{"json on a terminal", {"--format", "json"}, true, false}),
    CaseName());

// Both runs use the same path, so the run without shard variables must come first: its check
// relies on the file not being there yet.
TEST(ShardStatusFile, IsCreatedWhenShardingAndOnlyThen) {
  ScratchDirectory dir;
  std::string status = dir.file("status");
  Environment environment{{"TEST_SHARD_STATUS_FILE", status}};
  run_captured(sample_catalogue(), {"alpha"}, {.environment = environment});
  EXPECT_FALSE(std::filesystem::exists(status));
  environment.insert({{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}});
  Captured run = run_captured(sample_catalogue(), {"alpha"}, {.environment = environment});
  EXPECT_TRUE(std::filesystem::exists(status));
  EXPECT_EQ(run.status, runner::kExitSuccess);
}

// The directory "missing" is never created, so the open fails. A total of one shard is enough for
// the file to be attempted. Empty standard output shows that not even the report's heading was
// written, and only the start of the error is compared, leaving the reason after it open.
TEST(ShardStatusFile, ThatCannotBeCreatedIsAnErrorBeforeAnythingRuns) {
  ScratchDirectory dir;
  Environment environment{{"TEST_SHARD_STATUS_FILE", dir.file("missing/status")},
                          {"TEST_TOTAL_SHARDS", "1"},
                          {"TEST_SHARD_INDEX", "0"}};
  Captured run = run_captured(sample_catalogue(), {}, {.environment = environment});
  EXPECT_EQ(run.status, runner::kExitUsage);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("error: TEST_SHARD_STATUS_FILE: open " +
                                  dir.file("missing/status") + ": "))
      << run.err;
}

}  // namespace
}  // namespace runner_test
