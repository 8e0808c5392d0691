// fixtures::ProductCommand with child_probe standing in for the product (this executable's
// product path names it): what the product is given, what comes back, and failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/system_error.h"
#include "base/unique_fd.h"
#include "fixtures/product_run.h"
#include "leftovers/cleanups.h"
#include "runner/execute_entry.h"
#include "runner/failure.h"
#include "unittest/process/probe.h"
#include "unittest/support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;
using fixtures::ProductCommand;

TEST(ProductCommand, RunsTheProductWithTheFourVariablesAndTheRunTokenAfterTheInheritedOnes) {
  const test_support::ScratchDirectory home;
  const std::string h = home.path().string();
  // HOME twice and GAV_HOME once in the suite's environment: each must reach it once.
  const probe::ScopedEnviron inherited(
      {"HOME=/parent", "KEEP=1", "HOME=/again", "GAV_HOME=/elsewhere", "PATH=/usr/bin:/bin"});

  const fixtures::RunOutcome outcome = ProductCommand::for_home(home.path(), CHILD_PROBE)
                                           .arguments({"env"})
                                           .run("probe failed to spawn");

  EXPECT_EQ(outcome.exit_code(), 0);
  std::vector<std::string> received = probe::split(outcome.stdout_bytes(), '\0');
  ASSERT_FALSE(received.empty());
  // The token differs on every run: PID-COUNTER-RANDOM.
  const std::string token_prefix =
      std::string(fixtures::run_token_variable) + "=" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(received.back().starts_with(token_prefix)) << received.back();
  received.pop_back();
  EXPECT_EQ(received, (std::vector<std::string>{"KEEP=1", "PATH=/usr/bin:/bin", "HOME=" + h,
                                                "USERPROFILE=" + h, "GAV_HOME=" + h + "/.gav",
                                                "GAV_TRAMPOLINE_GUARD=1"}));
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".gav"));
  EXPECT_STREQ(std::getenv("HOME"), "/parent");
}

TEST(ProductCommand, EachTextIsOneArgumentAppendedInOrderAndTheDirectoryIsTheChilds) {
  const test_support::ScratchDirectory home;
  const std::filesystem::path work = home.path() / "work";
  std::filesystem::create_directory(work);
  const std::filesystem::path caller = std::filesystem::current_path();

  const fixtures::RunOutcome outcome = ProductCommand::for_home(home.path(), CHILD_PROBE)
                                           .working_directory(work)
                                           .arguments({"out", "two words|"})
                                           .arguments({"cwd", "err", ""})
                                           .time_limit(5s)
                                           .run("probe failed to spawn");

  EXPECT_EQ(outcome.stdout_text(), "two words|" + work.string());
  EXPECT_EQ(outcome.stderr_text(), "");
  EXPECT_EQ(std::filesystem::current_path(), caller);
}

struct OutcomeCase {
  const char* name;
  std::vector<std::string_view> steps;
  std::optional<std::int32_t> exit_code;
  std::optional<int> signal;
  bool reached_time_limit;
  // Generous for a child that ends by itself: an instrumented build on a busy machine can
  // take most of a second just to start it.
  std::chrono::milliseconds limit = 10s;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const OutcomeCase& row, std::ostream* out) {
  *out << row.name;
}

class ProductOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(ProductOutcome, ReportsTheEndAsTheProcessLayerSawIt) {
  const test_support::ScratchDirectory home;
  ProductCommand command = ProductCommand::for_home(home.path(), CHILD_PROBE);
  for (std::string_view step : GetParam().steps) command.arguments({step});
  const fixtures::RunOutcome outcome =
      command.time_limit(GetParam().limit).run("probe failed to spawn");
  EXPECT_EQ(outcome.exit_code(), GetParam().exit_code);
  EXPECT_EQ(outcome.signal(), GetParam().signal);
  EXPECT_EQ(outcome.reached_time_limit(), GetParam().reached_time_limit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProductOutcome,
    testing::Values(OutcomeCase{"exits_7", {"exit", "7"}, 7, std::nullopt, false},
                    OutcomeCase{"segfaults", {"raise", "11"}, std::nullopt, SIGSEGV, false},
                    OutcomeCase{"at_limit", {"sleep-forever"}, std::nullopt, SIGKILL, true, 300ms}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ProductCommand, TextIsDecodedLossilyAndTheBytesAreKept) {
  const test_support::ScratchDirectory home;
  const fixtures::RunOutcome outcome = ProductCommand::for_home(home.path(), CHILD_PROBE)
                                           .arguments({"out",
                                                       "a\xff"
                                                       "b",
                                                       "err", "\xc3"})
                                           .run("probe failed to spawn");
  EXPECT_EQ(outcome.stdout_bytes(),
            "a\xff"
            "b");
  EXPECT_EQ(outcome.stdout_text(),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(outcome.stderr_text(), "\xef\xbf\xbd");
}

TEST(ProductCommand, AProductThatCannotStartFailsWithMessageErrorAndProgram) {
  const test_support::ScratchDirectory home;
  try {
    static_cast<void>(ProductCommand::for_home(home.path(), "/nonexistent/vrel")
                          .arguments({"poll", "x"})
                          .run("listener failed to spawn"));
    FAIL() << "ran a missing program";
  } catch (const runner::Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 "listener failed to spawn: No such file or directory (/nonexistent/vrel)");
  }
}

// In a death test's own process: the runner's interrupt handling runs the cleanups while
// a product sleeps, and the product must be gone well before its limit.
[[noreturn]] void interrupt_a_running_product() {
  const test_support::ScratchDirectory home;
  std::thread watcher([&home] {
    int code = 2;
    if (probe::eventually(probe::has_running_child, 5s)) {
      leftovers::run_cleanups(leftovers::CleanupPhase::interrupt);
      code = probe::eventually([] { return !probe::has_running_child(); }, 3s) ? 0 : 1;
    }
    // _Exit runs no destructors: remove the home here, or every run leaves it in TMPDIR.
    std::error_code ignored;
    std::filesystem::remove_all(home.path(), ignored);
    std::_Exit(code);
  });
  static_cast<void>(ProductCommand::for_home(home.path(), CHILD_PROBE)
                        .arguments({"sleep-forever"})
                        .time_limit(20s)
                        .run("probe failed to spawn"));
  std::_Exit(3);  // not reached: the watcher exits first
}

TEST(ProductCommandDeathTest, AnInterruptKillsTheRunningProduct) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(interrupt_a_running_product(), testing::ExitedWithCode(0), "");
}

// ---- What a run leaves outside its group ------------------------------------------------

// Standard error goes to a memory file for the scope; text() gives what was written.
class CapturedStandardError {
 public:
  CapturedStandardError()
      : file_(::memfd_create("captured-stderr", MFD_CLOEXEC)), saved_(::dup(STDERR_FILENO)) {
    if (!file_ || !saved_ || ::dup2(file_.get(), STDERR_FILENO) < 0) {
      base::throw_errno("capturing standard error");
    }
  }
  ~CapturedStandardError() { ::dup2(saved_.get(), STDERR_FILENO); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  std::string text() const {
    std::string contents;
    char buffer[4096];
    ssize_t count = 0;
    for (off_t at = 0; (count = ::pread(file_.get(), buffer, sizeof buffer, at)) > 0; at += count) {
      contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
  }

 private:
  base::UniqueFd file_;
  base::UniqueFd saved_;
};

struct LeakCase {
  const char* name;
  std::vector<std::string_view> background_steps;
  bool reported;  // a process it left is still running when the run ends
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const LeakCase& row, std::ostream* out) {
  *out << row.name;
}

// The row the entry below runs, and what its run gave; set and read by the test.
const LeakCase* running_case = nullptr;
std::optional<fixtures::RunOutcome> leak_run;

// The product prints its run token, starts its background process, and exits 3.
void run_leaving_product() {
  const test_support::ScratchDirectory home;
  ProductCommand command = ProductCommand::for_home(home.path(), CHILD_PROBE);
  command.arguments({"getenv", fixtures::run_token_variable, "out", "\n"});
  for (std::string_view step : running_case->background_steps) command.arguments({step});
  command.arguments({"exit", "3"});
  leak_run.emplace(command.time_limit(10s).run("probe failed to spawn"));
}

constexpr runner::Entry leaving_entry{.name = "leaves_a_process", .run = run_leaving_product};

class LeftBehind : public testing::TestWithParam<LeakCase> {};

TEST_P(LeftBehind, IsKilledReapedAndReportedWithTheScenarioAndTheVerdictStands) {
  running_case = &GetParam();
  leak_run.reset();
  std::optional<runner::EntryResult> verdict;
  std::string reported;
  {
    const CapturedStandardError captured;
    verdict = runner::execute_entry({&leaving_entry, true});
    reported = captured.text();
  }
  ASSERT_EQ(verdict->verdict, runner::Verdict::ok) << verdict->message;
  ASSERT_TRUE(leak_run);
  EXPECT_EQ(leak_run->exit_code(), 3);
  const std::vector<std::string> lines = probe::split(leak_run->stdout_text(), '\n');
  ASSERT_EQ(lines.size(), 2U) << leak_run->stdout_text();
  const std::string& token = lines[0];
  const pid_t background = probe::background_pid(lines[1]);
  const probe::KillAtScopeEnd if_missed(background);
  ASSERT_GT(background, 0) << lines[1];

  EXPECT_EQ(reported, GetParam().reported ? "leaked process " + std::to_string(background) +
                                                " (child_probe) after scenario leaves_a_process:"
                                                " killed\n"
                                          : "");
  // The same line is a notice of the entry, for every report format, though it passed.
  const std::vector<std::string> notices =
      reported.empty() ? std::vector<std::string>{}
                       : std::vector<std::string>{reported.substr(0, reported.size() - 1)};
  EXPECT_EQ(verdict->notices, notices);
  EXPECT_EQ(probe::processes_with_environment_entry(std::string(fixtures::run_token_variable) +
                                                    "=" + token),
            std::vector<pid_t>{});
  EXPECT_EQ(probe::children(), std::vector<pid_t>{});  // nothing running, no zombie
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftBehind,
    testing::Values(
        // a new session, still holding both outputs: the run waits out the drain grace
        LeakCase{"setsid_holding_the_pipes", {"background-setsid", "30"}, true},
        LeakCase{"setsid_holding_nothing", {"background-detached", "30"}, true},
        // orphaned while the product still runs, so handed to the suite before the end
        LeakCase{"double_fork", {"daemon", "30"}, true},
        // left the group but ended by itself: nothing to report, yet it must be reaped
        LeakCase{"setsid_ending_by_itself", {"background-setsid", "0"}, false},
        // still in the product's group when it ends: killed with the group, and leaked all
        // the same, as a shell's `cmd &` leaves it
        LeakCase{"in_group", {"background", "30"}, true},
        // in the group but ended by itself before the product did
        LeakCase{"in_group_ending_by_itself", {"background", "0", "sleep", "1"}, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ProductCommand, ALeakOutsideAnyScenarioIsReportedAsSuch) {
  const test_support::ScratchDirectory home;
  const CapturedStandardError captured;
  const fixtures::RunOutcome outcome = ProductCommand::for_home(home.path(), CHILD_PROBE)
                                           .arguments({"daemon", "30"})
                                           .run("probe failed to spawn");
  const pid_t background = probe::background_pid(outcome.stdout_text());
  const probe::KillAtScopeEnd if_missed(background);
  EXPECT_EQ(captured.text(), "leaked process " + std::to_string(background) +
                                 " (child_probe) after a run outside any scenario: killed\n");
}

TEST(ProductCommand, OutputPastWhatARunKeepsIsCountedAndNoted) {
  constexpr std::size_t MiB = std::size_t{1024} * 1024;
  static_assert(fixtures::kept_output_bytes % MiB == 0);
  const std::size_t written = fixtures::kept_output_bytes + MiB;  // on each output
  const test_support::ScratchDirectory home;
  const CapturedStandardError captured;
  const fixtures::RunOutcome outcome = ProductCommand::for_home(home.path(), CHILD_PROBE)
                                           .arguments({"flood", std::to_string(written / MiB)})
                                           .time_limit(60s)
                                           .run("probe failed to spawn");
  EXPECT_EQ(outcome.exit_code(), 0);
  EXPECT_EQ(outcome.stdout_bytes().size(), fixtures::kept_output_bytes);
  EXPECT_EQ(outcome.stderr_bytes().size(), fixtures::kept_output_bytes);
  EXPECT_EQ(outcome.stdout_discarded(), MiB);
  EXPECT_EQ(outcome.stderr_discarded(), MiB);
  // Outside a scenario the notes go to standard error.
  const std::string kept = std::to_string(fixtures::kept_output_bytes);
  EXPECT_EQ(captured.text(), "standard output: 1048576 bytes after the first " + kept +
                                 " were not kept\nstandard error: 1048576 bytes after the "
                                 "first " +
                                 kept + " were not kept\n");
}

TEST(ProductCommand, ConcurrentRunsKeepTheirOwnEndsWhileAnotherLeaks) {
  constexpr int threads = 4;
  constexpr int runs_per_thread = 12;
  std::atomic<int> leaks{0};
  std::vector<std::string> problems(threads);
  const CapturedStandardError captured;
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        const test_support::ScratchDirectory home;
        for (int i = 0; i < runs_per_thread; ++i) {
          const std::string code = std::to_string((t * runs_per_thread + i) % 200);
          ProductCommand command = ProductCommand::for_home(home.path(), CHILD_PROBE);
          // Thread 0 leaves a sleeper and an orphan that ends at once, so its sweeps kill
          // and reap while the other threads' leaders end and are collected.
          if (t == 0) command.arguments({"daemon", "30", "background-setsid", "0"});
          command.arguments({"out", code, "exit", code});
          try {
            const fixtures::RunOutcome outcome = command.time_limit(10s).run("probe failed");
            if (t == 0) ++leaks;
            const bool as_run =
                outcome.exit_code() == std::stoi(code) && outcome.stdout_text().ends_with(code);
            if (!as_run) problems[static_cast<std::size_t>(t)] += "run " + code + " changed; ";
          } catch (const std::exception& error) {
            problems[static_cast<std::size_t>(t)] += error.what() + std::string("; ");
          }
        }
      });
    }
  }
  for (int t = 0; t < threads; ++t) EXPECT_EQ(problems[static_cast<std::size_t>(t)], "");
  EXPECT_EQ(probe::split(captured.text(), '\n').size(), static_cast<std::size_t>(leaks.load()));
  EXPECT_EQ(probe::children(), std::vector<pid_t>{});
}

}  // namespace
