// process::Child against the child_probe helper: how runs end, what the child sees, what
// comes back, and that nothing is left running afterwards.
#include "process/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "unittest/process/probe.h"

namespace {

using namespace std::chrono_literals;
using probe::eventually;

// ---- Spawn failures ---------------------------------------------------------------

struct SpawnFailureCase {
  const char* name;
  process::Command command;
  std::errc error;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const SpawnFailureCase& row, std::ostream* out) {
  *out << row.name;
}

class SpawnFailure : public testing::TestWithParam<SpawnFailureCase> {};

TEST_P(SpawnFailure, ThrowsSystemErrorNamingPosixSpawnAndLeaksNothing) {
  const std::vector<int> descriptors_before = probe::open_descriptors();
  try {
    process::Child child(GetParam().command);
    FAIL() << "spawned pid " << child.pid();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(GetParam().error)) << error.what();
    EXPECT_STREQ(error.what(),
                 ("posix_spawn: " + std::make_error_code(GetParam().error).message()).c_str());
  }
  EXPECT_EQ(probe::open_descriptors(), descriptors_before);
  EXPECT_FALSE(probe::has_running_child());
}

process::Command in_directory(process::Command command, std::filesystem::path directory) {
  command.working_directory = std::move(directory);
  return command;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnFailure,
    testing::Values(
        // exec fails in the child: must still come back as posix_spawn's own result
        SpawnFailureCase{"missing_program",
                         {"/nonexistent/child_probe", {}, {}, {}},
                         std::errc::no_such_file_or_directory},
        SpawnFailureCase{
            "not_executable", {"/etc/passwd", {}, {}, {}}, std::errc::permission_denied},
        SpawnFailureCase{"directory_as_program", {"/", {}, {}, {}}, std::errc::permission_denied},
        // the chdir file action fails before exec
        SpawnFailureCase{"missing_working_directory",
                         in_directory(probe::command({}), "/nonexistent/directory"),
                         std::errc::no_such_file_or_directory}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- How a run ends ---------------------------------------------------------------

struct EndingCase {
  const char* name;
  std::vector<std::string> steps;
  std::optional<int> exit_code;
  std::optional<int> signal;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const EndingCase& row, std::ostream* out) {
  *out << row.name;
}

class Ending : public testing::TestWithParam<EndingCase> {};

TEST_P(Ending, ExitCodeAndSignalAreNeverConfused) {
  const probe::Run run = probe::run(probe::command(GetParam().steps), 5s);
  EXPECT_EQ(run.outcome.exit_code, GetParam().exit_code);
  EXPECT_EQ(run.outcome.signal, GetParam().signal);
  EXPECT_FALSE(run.outcome.reached_time_limit);
  EXPECT_EQ(run.outcome.standard_error.view(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ending,
    testing::Values(EndingCase{"exit_0", {"exit", "0"}, 0, std::nullopt},
                    EndingCase{"exit_3", {"exit", "3"}, 3, std::nullopt},
                    EndingCase{"exit_255", {"exit", "255"}, 255, std::nullopt},
                    // no steps: returns from main
                    EndingCase{"returns", {}, 0, std::nullopt},
                    // signalled: no exit code at all, the signal kept
                    EndingCase{"sigkill", {"raise", "9"}, std::nullopt, SIGKILL},
                    EndingCase{"sigsegv", {"raise", "11"}, std::nullopt, SIGSEGV},
                    EndingCase{"sigterm", {"raise", "15"}, std::nullopt, SIGTERM}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ChildTimeLimit, StopsAChildThatNeverExitsAndKeepsWhatItWrote) {
  const probe::Run run = probe::run(probe::command({"out", "before", "sleep-forever"}), 500ms);
  EXPECT_EQ(run.outcome.exit_code, std::nullopt);
  EXPECT_EQ(run.outcome.signal, SIGKILL);
  EXPECT_TRUE(run.outcome.reached_time_limit);
  EXPECT_EQ(run.outcome.standard_output.view(), "before");
  EXPECT_GE(run.elapsed, 500ms);
  EXPECT_LT(run.elapsed, 1500ms);  // slack for an instrumented build on a busy machine
  EXPECT_TRUE(eventually([&] { return !probe::group_is_running(run.pid); }));
}

TEST(ChildKillGroup, FromAnotherThreadEndsTheRunAsSignalledNotAsLimit) {
  process::Child child(probe::command({"sleep-forever"}));
  std::jthread killer([&child] {
    std::this_thread::sleep_for(100ms);
    child.kill_group();
  });
  const process::ChildResult outcome = child.collect(10s);
  EXPECT_EQ(outcome.exit_code, std::nullopt);
  EXPECT_EQ(outcome.signal, SIGKILL);
  EXPECT_FALSE(outcome.reached_time_limit);
}

TEST(ChildDestructor, KillsAndReapsAnUncollectedChildAndItsGroup) {
  pid_t pid = 0;
  {
    process::Child child(probe::command({"background", "30", "sleep-forever"}));
    pid = child.pid();
    ASSERT_TRUE(eventually([&] { return probe::group_is_running(pid); }));
  }
  EXPECT_TRUE(eventually([&] { return !probe::group_is_running(pid); }));
  EXPECT_FALSE(probe::has_running_child());
}

// ---- Descendants holding the outputs open --------------------------------------------

struct BackgroundCase {
  const char* name;
  std::vector<std::string> steps;
  std::chrono::milliseconds limit;
  bool at_limit;      // the child itself never exits
  bool leaves_group;  // the background process called setsid: killing the group misses it
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const BackgroundCase& row, std::ostream* out) {
  *out << row.name;
}

class Background : public testing::TestWithParam<BackgroundCase> {};

TEST_P(Background, RunReturnsWithinLimitPlusGraceAndTheGroupIsGone) {
  const BackgroundCase& c = GetParam();
  const probe::Run run = probe::run(probe::command(c.steps), c.limit);
  const pid_t background = probe::background_pid(run.outcome.standard_output.view());
  const probe::KillAtScopeEnd escaped(c.leaves_group ? background : 0);
  ASSERT_GT(background, 0) << run.outcome.standard_output.view();

  // In the group, it dies with the child and the pipes close at once; out of it, reading
  // stops once the grace after the child's end is spent.
  const auto expected =
      (c.at_limit ? c.limit : 0ms) + (c.leaves_group ? process::drain_grace : 0ms);
  EXPECT_GE(run.elapsed, expected - 50ms);
  // The slack covers an instrumented build on a busy machine; a run that is not bounded
  // lasts the background process's 30 s.
  EXPECT_LT(run.elapsed, expected + 1000ms);
  EXPECT_EQ(run.outcome.reached_time_limit, c.at_limit);
  EXPECT_EQ(run.outcome.exit_code, c.at_limit ? std::nullopt : std::optional<int>(0));
  EXPECT_TRUE(eventually([&] { return !probe::group_is_running(run.pid); }));
  if (!c.leaves_group) {
    EXPECT_TRUE(eventually([&] { return !probe::is_running(background); }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Background,
    testing::Values(
        BackgroundCase{"in_group_child_exits", {"background", "30"}, 5s, false, false},
        BackgroundCase{
            "in_group_child_at_limit", {"background", "30", "sleep-forever"}, 500ms, true, false},
        BackgroundCase{"setsid_child_exits", {"background-setsid", "30"}, 5s, false, true},
        BackgroundCase{"setsid_child_at_limit",
                       {"background-setsid", "30", "sleep-forever"},
                       500ms,
                       true,
                       true}),
    [](const auto& row) { return std::string(row.param.name); });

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

class WorkingDirectory : public testing::TestWithParam<bool> {};

TEST_P(WorkingDirectory, ChildStartsThereAndTheCallerStaysWhereItWas) {
  const std::filesystem::path caller = std::filesystem::current_path();
  const std::filesystem::path there = std::filesystem::canonical(testing::TempDir());
  process::Command command = probe::command({"cwd"});
  // A relative program path names a file seen from the caller's directory, not the child's.
  if (GetParam()) command.program = std::filesystem::relative(command.program, caller);
  command.working_directory = there;

  const probe::Run run = probe::run(command, 5s);

  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_EQ(run.outcome.standard_output.view(), there.string());
  EXPECT_EQ(std::filesystem::current_path(), caller);
}

INSTANTIATE_TEST_SUITE_P(Program, WorkingDirectory, testing::Bool(), [](const auto& row) {
  return std::string(row.param ? "relative_program" : "absolute_program");
});

// ---- Many at once ------------------------------------------------------------------------

TEST(ChildConcurrency, TwentyRunsFromEightThreadsKeepToThemselves) {
  constexpr int runs = 20;
  constexpr int threads = 8;
  // Every fourth run lives on until its limit; if its spawn leaked another run's pipe into
  // it, that run would be held open until the grace ran out.
  const auto long_lived = [](int index) { return index % 4 == 0; };
  std::vector<probe::Run> results(runs);
  std::atomic<int> next{0};
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (int i = next++; i < runs; i = next++) {
          const std::string n = std::to_string(i);
          results[static_cast<std::size_t>(i)] =
              long_lived(i)
                  ? probe::run(probe::command({"out", "long-" + n, "sleep-forever"}), 1s)
                  : probe::run(probe::command({"out", "out-" + n, "err", "err-" + n, "exit", n}),
                               10s);
        }
      });
    }
  }
  for (int i = 0; i < runs; ++i) {
    const probe::Run& run = results[static_cast<std::size_t>(i)];
    const std::string n = std::to_string(i);
    SCOPED_TRACE("run " + n);
    if (long_lived(i)) {
      EXPECT_TRUE(run.outcome.reached_time_limit);
      EXPECT_EQ(run.outcome.standard_output.view(), "long-" + n);
    } else {
      EXPECT_EQ(run.outcome.exit_code, i);
      EXPECT_EQ(run.outcome.standard_output.view(), "out-" + n);
      EXPECT_EQ(run.outcome.standard_error.view(), "err-" + n);
      EXPECT_LT(run.elapsed, process::drain_grace);
    }
  }
  EXPECT_FALSE(probe::has_running_child());
}

}  // namespace
