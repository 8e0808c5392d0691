// process::Child on Linux, what only Linux has: only descriptors 0, 1 and 2 reach the child,
// which starts with clean signal state in a process group of its own, and an environment
// whose names the caller may hold twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "process/child.h"
#include "unittest/support/case_name.h"
#include "unittest/support/probe.h"

namespace {

using namespace std::chrono_literals;

// ---- Streams ------------------------------------------------------------------------

TEST(ChildStreams, OnlyTheStandardDescriptorsAreOpenInTheChild) {
  // Inheritable on purpose: the child must still not see it.
  const base::UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(inheritable);
  const probe::Run run = probe::run(probe::command({"fds"}), 5s);
  EXPECT_EQ(run.outcome.standard_output.view(), "0 1 2\n");
}

// ---- What the child starts with -------------------------------------------------------

// For its scope, the calling thread blocks SIGINT and SIGTERM (as the suite's threads do)
// and the process ignores SIGPIPE.
class CallerSignalState {
 public:
  CallerSignalState() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_pipe_);
  }
  ~CallerSignalState() {
    sigaction(SIGPIPE, &saved_pipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  CallerSignalState(const CallerSignalState&) = delete;
  CallerSignalState& operator=(const CallerSignalState&) = delete;

 private:
  sigset_t saved_mask_{};
  struct sigaction saved_pipe_ {};
};

// The signals a program can use, as a /proc/PID/status mask (bit N-1 for signal N).
// glibc keeps the two below SIGRTMIN for itself, and its posix_spawn leaves them ignored
// in every child whatever the attributes say; they are outside this mask.
std::uint64_t usable_signals() {
  std::uint64_t mask = 0;
  for (int signal = 1; signal <= 64; ++signal) {
    if (signal < 32 || (signal >= SIGRTMIN && signal <= SIGRTMAX)) {
      mask |= std::uint64_t{1} << (signal - 1);
    }
  }
  return mask;
}

// The masks from child_probe's "signals" step: {blocked, ignored}.
std::pair<std::uint64_t, std::uint64_t> signal_masks(std::string_view report) {
  const std::vector<std::string> lines = probe::split(report, '\n');
  if (lines.size() != 2 || !lines[0].starts_with("blocked ") || !lines[1].starts_with("ignored ")) {
    throw std::runtime_error("unexpected signals report: " + std::string(report));
  }
  return {std::stoull(lines[0].substr(8), nullptr, 16),
          std::stoull(lines[1].substr(8), nullptr, 16)};
}

TEST(ChildStart, SignalsAreUnblockedAndAtTheirDefaultsWhateverTheCallerHas) {
  const CallerSignalState caller;
  const probe::Run run = probe::run(probe::command({"signals"}), 5s);
  const auto [blocked, ignored] = signal_masks(run.outcome.standard_output.view());
  EXPECT_EQ(blocked, 0U) << run.outcome.standard_output.view();
  EXPECT_EQ(ignored & usable_signals(), 0U) << run.outcome.standard_output.view();
}

TEST(ChildStart, LeadsAProcessGroupOfItsOwn) {
  const probe::Run run = probe::run(probe::command({"ids"}), 5s);
  const std::string id = std::to_string(run.pid);
  EXPECT_EQ(run.outcome.standard_output.view(), "pid " + id + " pgid " + id + "\n");
}

TEST(ChildStart, EnvironmentIsTheInheritedOneWithEachSetVariableExactlyOnce) {
  // The caller's environment holds PROBE_SET twice.
  const probe::ScopedEnviron inherited({"PROBE_SET=old", "PROBE_KEEP=kept", "PROBE_SET=older"});
  process::Command command = probe::command({"env"});
  command.environment = {{"PROBE_SET", "new"}, {"PROBE_ADDED", "a=b"}};

  const probe::Run run = probe::run(command, 5s);

  EXPECT_EQ(probe::split(run.outcome.standard_output.view(), '\0'),
            (std::vector<std::string>{"PROBE_KEEP=kept", "PROBE_SET=new", "PROBE_ADDED=a=b"}));
  EXPECT_STREQ(std::getenv("PROBE_SET"), "old");  // the caller's own is untouched
  EXPECT_EQ(std::getenv("PROBE_ADDED"), nullptr);
}

// ---- Stopped at the limit: SIGTERM, the grace, SIGKILL ------------------------------------

// How a child answers the SIGTERM its limit brings.
struct StopCase {
  const char* name;
  std::vector<std::string> steps;
  std::optional<int> signal;  // what ended it
  bool killed_after_grace;
  std::string_view output;  // how its standard output ends
};

void PrintTo(const StopCase& row, std::ostream* out) {
  *out << row.name;
}

class StopAtLimit : public testing::TestWithParam<StopCase> {};

// A limit a sanitized probe's start and its SIGTERM handler fit in on a loaded machine; a
// grace it answers a signal within.
constexpr auto kStopLimit = 2s;
constexpr auto kStopGrace = 2s;
constexpr auto kSlack = 1000ms;

TEST_P(StopAtLimit, AsksFirstKillsAfterTheGraceAndStaysAStoppedRun) {
  const StopCase& c = GetParam();
  const probe::Run run = probe::run(probe::command(c.steps), kStopLimit, kStopGrace);
  EXPECT_TRUE(run.outcome.reached_time_limit);
  EXPECT_TRUE(run.outcome.stopped_by_suite);
  // However it ended after the SIGTERM, even by exit(0), it has no exit code: it was stopped.
  EXPECT_EQ(run.outcome.exit_code, std::nullopt);
  EXPECT_EQ(run.outcome.signal, c.signal);
  EXPECT_EQ(run.outcome.killed_after_grace, c.killed_after_grace);
  EXPECT_EQ(run.outcome.stop_grace, kStopGrace);
  EXPECT_TRUE(run.outcome.standard_output.view().ends_with(c.output))
      << run.outcome.standard_output.view();
  EXPECT_TRUE(run.outcome.left_in_group.empty());
  EXPECT_GE(run.elapsed, kStopLimit + (c.killed_after_grace ? kStopGrace : 0ms));
  EXPECT_LT(run.elapsed, kStopLimit + (c.killed_after_grace ? kStopGrace + kSlack : kStopGrace));
  EXPECT_TRUE(probe::eventually([&] { return probe::run_is_gone(run.pid); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopAtLimit,
    testing::Values(
        // SIGTERM's default: it dies of it at once, what it wrote before kept.
        StopCase{"dies_of_sigterm", {"out", "before", "sleep-forever"}, SIGTERM, false, "before"},
        // It writes what it must and exits 0 within the grace: still a stopped run.
        StopCase{"flushes_and_exits",
                 {"on-term", "flushed", "0", "sleep-forever"},
                 std::nullopt,
                 false,
                 "flushed"},
        // It ignores SIGTERM: killed once the grace is spent.
        StopCase{"ignores_sigterm", {"ignore-term", "sleep-forever"}, SIGKILL, true, ""},
        // The leader answers; a process it left in its group ignores SIGTERM: killed with
        // the group as the leader is reaped, not waited for, and no leak of the run's.
        StopCase{"group_member_ignores_sigterm",
                 {"ignore-term", "background", "30", "on-term", "flushed", "0", "sleep-forever"},
                 std::nullopt,
                 false,
                 "flushed"}),
    test_support::CaseName());

// Asked to end from another thread, as an interrupt of the suite does: its end is the
// suite's stop, so what it leaves in its group is not its leak, yet it is gone.
TEST(ChildAskGroupToEnd, FromAnotherThreadEndsTheRunAsStoppedByTheSuite) {
  process::Child child(probe::command(
      {"ignore-term", "background", "30", "on-term", "flushed", "3", "sleep-forever"}));
  const pid_t pid = child.pid();
  EXPECT_FALSE(child.ended());
  std::jthread asker([&child] {
    std::this_thread::sleep_for(kStopLimit);  // its handler set first, as above
    child.ask_group_to_end();
  });
  const process::ChildResult outcome = child.collect(30s);
  EXPECT_TRUE(child.ended());
  EXPECT_TRUE(outcome.stopped_by_suite);
  EXPECT_FALSE(outcome.reached_time_limit);
  EXPECT_EQ(outcome.exit_code, 3);
  EXPECT_TRUE(outcome.left_in_group.empty());
  const process::ProcessId background = probe::background_pid(outcome.standard_output.view());
  EXPECT_NE(background, 0U) << outcome.standard_output.view();
  EXPECT_TRUE(probe::eventually([&] { return probe::run_is_gone(pid); }));
}

}  // namespace
