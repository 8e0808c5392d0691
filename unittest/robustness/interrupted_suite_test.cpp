// The suite interrupted while its products still run (^C, kill, a closed terminal, a quit
// The suite interrupted while its products still run (^C, kill, a closed terminal, a quit
// key, a stray user signal or timer): it kills them (and what they started in their groups),
// deletes every sandbox home, leaves a JUnit file of what finished with the scenarios under
// way as errors, and exits with 128 + the signal. The suite here is built against
// misbehaving_product, whose runs sleep until killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "junit_file.h"
#include "marked_processes.h"
#include "unittest/support/case_name.h"
#include "unittest/support/child.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace robustness {
namespace {

using namespace std::chrono_literals;
using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows
using test_support::ScratchDirectory;

// Six scenarios at once, each a product and the child it forks.
constexpr std::size_t kRunningProducts = 12;
constexpr std::size_t kScenarios = 6;
constexpr std::size_t kIgnoredEntries = 4;  // the only entries that can finish
constexpr auto kStartWithin = 20s;
constexpr auto kSuiteLimit = 40s;

struct InterruptCase {
  const char* name;
  int signal_number;
};

class InterruptedSuite : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptedSuite, KillsItsProductsDeletesItsSandboxesAndExits128PlusTheSignal) {
  ScratchDirectory tmpdir;
  ScratchDirectory reports;
  const std::string junit = reports.file("report.xml");
  ProcessMarker marker;
  test_support::Child suite({.argv = {SLEEPY_SUITE, "--test-threads", "6", "--junit", junit},
                             .environment = test_support::environment_with(
                                 {"TMPDIR"}, {"TMPDIR=" + tmpdir.path().string()})});

  // Interrupt only once every product runs: the middle of the run.
  // The guardian among them.
  const std::size_t products = marker.wait_for_marked(suite, kRunningProducts + 1, kStartWithin);
  ASSERT_EQ(products, kRunningProducts + 1) << "the products did not all start";
  ASSERT_FALSE(tmpdir.entries().empty()) << "no sandbox home under TMPDIR while products run";

  ASSERT_EQ(::kill(suite.pid(), GetParam().signal_number), 0);
  const test_support::ChildEnd outcome = suite.finish(kSuiteLimit);

  EXPECT_FALSE(outcome.hit_limit);
  EXPECT_EQ(outcome.exit_code, 128 + GetParam().signal_number) << "stderr: " << outcome.err;
  EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
  JunitFile file;
  ASSERT_NO_FATAL_FAILURE(
      expect_left_by_interrupt(junit, std::string("interrupted by ") + GetParam().name, file));
  const std::string& report = file.text;
  // Verdicts are reported in catalogue order: an ignored entry after a scenario under way has
  // not been reported yet.
  EXPECT_LE(file.counts->skipped, kIgnoredEntries) << report;
  EXPECT_EQ(file.counts->tests, kScenarios + file.counts->skipped) << report;
  EXPECT_EQ(file.counts->failures, 0U) << report;
  EXPECT_EQ(file.counts->errors, kScenarios) << report;
  // What the products started died of the suite's kill: no leak, on any line.
  EXPECT_EQ(outcome.err.find("leaked process"), std::string::npos) << outcome.err;
  EXPECT_EQ(report.find("leaked process"), std::string::npos) << report;
  const std::vector<pid_t> left = marker.left_after(1s);
  EXPECT_TRUE(left.empty()) << left.size() << " marked process(es) left, the first " << left[0];
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedSuite,
    testing::Values(InterruptCase{"SIGINT", SIGINT}, InterruptCase{"SIGTERM", SIGTERM},
                    InterruptCase{"SIGHUP", SIGHUP}, InterruptCase{"SIGQUIT", SIGQUIT},
                    // A stray user signal and timer end it as cleanly.
                    InterruptCase{"SIGUSR1", SIGUSR1}, InterruptCase{"SIGALRM", SIGALRM}),
    CaseName());

// Products that hang with a child each left in their group, the suite interrupted while
// they run: every child dies of the suite's kill, so none is told as leaked. A few rounds:
// the false leak was a race between the kill and the run's end.
TEST(InterruptedSuite, TellsNoLeakOfWhatItsKillEnded) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ScratchDirectory tmpdir;
    ProcessMarker marker;
    test_support::Child suite(
        {.argv = {FILE_DROP_FAULTY_SUITE, "--test-threads", "6"},
         .environment = test_support::environment_with(
             {"TMPDIR", "FAULTY_VREL_FAULT", "FILE_DROP_LEAKS"},
             {"TMPDIR=" + tmpdir.path().string(), "FAULTY_VREL_FAULT=leak-in-group+hang"})});
    const std::size_t products = marker.wait_for_marked(suite, kRunningProducts + 1, kStartWithin);
    ASSERT_EQ(products, kRunningProducts + 1) << "the products did not all start";
    std::this_thread::sleep_for(1s);  // well into their hang, as a user's ^C comes
    ASSERT_EQ(::kill(suite.pid(), SIGTERM), 0);
    const test_support::ChildEnd outcome = suite.finish(kSuiteLimit);
    EXPECT_EQ(outcome.exit_code, 128 + SIGTERM) << "stderr: " << outcome.err;
    EXPECT_EQ(outcome.err.find("leaked process"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find("leaked process"), std::string::npos) << outcome.out;
  }
}

// The console's report blocked on a pipe nobody reads (a stalled CI log reader) when the
// signal comes: the interrupt still ends the run, and the JUnit file's last write does not
// wait for the console, whose writer holds the report's events.
TEST(InterruptedSuite, EndsItsReportsThoughTheConsoleIsBlocked) {
  ScratchDirectory tmpdir;
  ScratchDirectory reports;
  const std::string junit = reports.file("report.xml");
  // The one failure's JSON event quotes both flooded outputs: far more than a pipe holds.
  test_support::Child suite({.argv = {SLEEPY_SUITE, "--exact", "signoff_listener_exits_zero",
                                      "--format", "json", "--junit", junit},
                             .environment = test_support::environment_with(
                                 {"TMPDIR"}, {"TMPDIR=" + tmpdir.path().string(),
                                              "MISBEHAVING_FLOOD=1", "FILE_DROP_TIME_SCALE=0.1"})});
  // Its product stopped at 1.5 s, the verdict's event fills the unread pipe and blocks.
  std::this_thread::sleep_for(4s);
  ASSERT_EQ(::kill(suite.pid(), SIGTERM), 0);
  const auto written_last = [&] {
    const std::string text = test_support::read_file(junit);
    return text.find(R"(<error message="interrupted by SIGTERM"/>)") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!written_last() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(written_last()) << "no last write while the console was blocked";
  const test_support::ChildEnd outcome = suite.finish(kSuiteLimit);
  EXPECT_FALSE(outcome.hit_limit);
  EXPECT_EQ(outcome.exit_code, 128 + SIGTERM) << "stderr: " << outcome.err;
  EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
}

// Products that ignore SIGTERM, interrupted: the suite waits their grace (1 s times the time
// scale) before it kills them, or kills them at once on a second interrupt; either way it
// ends soon after, and nothing is left.
struct GraceCase {
  const char* name;
  const char* scale;  // FILE_DROP_TIME_SCALE
  bool twice;         // a second SIGINT half a second after the first SIGTERM
  std::chrono::milliseconds at_least;
  std::chrono::milliseconds under;
};

class InterruptGrace : public testing::TestWithParam<GraceCase> {};

TEST_P(InterruptGrace, EndsTheRunWithinTheGraceOrAtOnceOnASecondInterrupt) {
  const GraceCase& c = GetParam();
  ScratchDirectory tmpdir;
  ProcessMarker marker;
  test_support::Child suite(
      {.argv = {SLEEPY_SUITE, "--exact", "signoff_listener_exits_zero"},
       .environment = test_support::environment_with(
           {"TMPDIR"}, {"TMPDIR=" + tmpdir.path().string(), "MISBEHAVING_IGNORE_TERM=1",
                        std::string("FILE_DROP_TIME_SCALE=") + c.scale})});
  // The product and its child, and the guardian.
  ASSERT_EQ(marker.wait_for_marked(suite, 3, kStartWithin), 3U) << "the product did not start";

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(suite.pid(), SIGTERM), 0);
  if (c.twice) {
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
  }
  const test_support::ChildEnd outcome = suite.finish(kSuiteLimit);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_FALSE(outcome.hit_limit);
  EXPECT_EQ(outcome.exit_code, 128 + SIGTERM) << "stderr: " << outcome.err;
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, c.under);
  EXPECT_NE(outcome.err.find("interrupted by SIGTERM: cleaning up\n"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("interrupted by SIGINT: killing what is left at once\n") !=
                std::string::npos,
            c.twice)
      << outcome.err;
  EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
  const std::vector<pid_t> left = marker.left_after(1s);
  EXPECT_TRUE(left.empty()) << left.size() << " marked process(es) left, the first " << left[0];
}

INSTANTIATE_TEST_SUITE_P(Interrupts, InterruptGrace,
                         testing::Values(
                             // One interrupt: the whole grace of 2 s, then SIGKILL, then the exit.
                             GraceCase{"once", "2", false, 2s, 2s + 5s},
                             // A grace of 30 s, cut short by the second interrupt.
                             GraceCase{"twice", "30", true, 500ms, 10s}),
                         CaseName());

}  // namespace
}  // namespace robustness
