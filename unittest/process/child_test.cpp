// process::Child against the child_probe helper, on both platforms: a spawn that fails, how
// runs end, the limit and a kill from outside, what a descendant holding the outputs costs,
// where the child starts, and many runs at once. Where the platforms differ the expectation
// comes from child_expectations.h; what only one platform has is in child_posix_test.cpp and
// child_win32_test.cpp.
#include "process/child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "unittest/process/child_expectations.h"
#include "unittest/support/case_name.h"
#include "unittest/support/probe.h"

namespace child_expectations {

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const SpawnFailureCase& row, std::ostream* out) {
  *out << row.name;
}
void PrintTo(const EndingCase& row, std::ostream* out) {
  *out << row.name;
}
void PrintTo(const BackgroundCase& row, std::ostream* out) {
  *out << row.name;
}

}  // namespace child_expectations

namespace {

using namespace std::chrono_literals;
using child_expectations::BackgroundCase;
using child_expectations::EndingCase;
using child_expectations::SpawnFailureCase;
using probe::eventually;

// For an instrumented build, or a process start under Wine, on a busy machine.
constexpr auto slack = 1000ms;

const auto row_name = test_support::CaseName();

// ---- Spawn failures ---------------------------------------------------------------

class SpawnFailure : public testing::TestWithParam<SpawnFailureCase> {};

TEST_P(SpawnFailure, ThrowsSystemErrorNamingTheFailedCallAndLeaksNothing) {
  const std::string held_before = child_expectations::held_resources();
  try {
    process::Child child(GetParam().command);
    FAIL() << "spawned pid " << child.pid();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), GetParam().error) << error.what();
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
  EXPECT_EQ(child_expectations::held_resources(), held_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpawnFailure,
                         testing::ValuesIn(child_expectations::spawn_failures()), row_name);

// ---- How a run ends ---------------------------------------------------------------

class Ending : public testing::TestWithParam<EndingCase> {};

TEST_P(Ending, ExitCodeAndSignalAreNeverConfused) {
  const probe::Run run = probe::run(probe::command(GetParam().steps), 10s);
  EXPECT_EQ(run.outcome.exit_code, GetParam().ending.exit_code);
  EXPECT_EQ(run.outcome.signal, GetParam().ending.signal);
  EXPECT_FALSE(run.outcome.reached_time_limit);
  EXPECT_EQ(run.outcome.standard_error.view(), "");
}

std::vector<EndingCase> endings() {
  std::vector<EndingCase> rows{EndingCase{"exit_0", {"exit", "0"}, {0, std::nullopt}},
                               EndingCase{"exit_3", {"exit", "3"}, {3, std::nullopt}},
                               // no steps: returns from main
                               EndingCase{"returns", {}, {0, std::nullopt}}};
  for (EndingCase& row : child_expectations::platform_endings()) rows.push_back(std::move(row));
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Cases, Ending, testing::ValuesIn(endings()), row_name);

TEST(ChildTimeLimit, StopsAChildThatNeverExitsAndKeepsWhatItWrote) {
  const auto limit = child_expectations::short_limit;
  const probe::Run run = probe::run(probe::command({"out", "before", "sleep-forever"}), limit);
  EXPECT_EQ(run.outcome.exit_code, child_expectations::stopped.exit_code);
  EXPECT_EQ(run.outcome.signal, child_expectations::stopped.signal);
  EXPECT_TRUE(run.outcome.reached_time_limit);
  EXPECT_EQ(run.outcome.standard_output.view(), "before");
  EXPECT_GE(run.elapsed, limit);
  EXPECT_LT(run.elapsed, limit + slack);
  EXPECT_TRUE(eventually([&] { return probe::run_is_gone(run.pid); }));
}

TEST(ChildKillGroup, FromAnotherThreadEndsTheRunAsKilledNotAsLimit) {
  process::Child child(probe::command({"sleep-forever"}));
  std::jthread killer([&child] {
    std::this_thread::sleep_for(100ms);
    child.kill_group();
  });
  const process::ChildResult outcome = child.collect(10s);
  EXPECT_EQ(outcome.exit_code, child_expectations::killed.exit_code);
  EXPECT_EQ(outcome.signal, child_expectations::killed.signal);
  EXPECT_FALSE(outcome.reached_time_limit);
}

TEST(ChildDestructor, EndsAnUncollectedChildAndWhatItStarted) {
  process::ProcessId pid = 0;
  {
    process::Child child(probe::command({"background", "30", "sleep-forever"}));
    pid = child.pid();
    ASSERT_TRUE(eventually([&] { return probe::is_running(pid); }));
  }
  EXPECT_TRUE(eventually([&] { return probe::run_is_gone(pid); }));
}

// ---- Descendants holding the outputs open --------------------------------------------

class Background : public testing::TestWithParam<BackgroundCase> {};

TEST_P(Background, RunReturnsWithinLimitPlusGraceAndTheRunIsGone) {
  const BackgroundCase& c = GetParam();
  std::vector<std::string> steps{"out", "start "};
  steps.insert(steps.end(), c.steps.begin(), c.steps.end());
  const probe::Run run = probe::run(probe::command(steps), c.limit);
  const process::ProcessId background = probe::background_pid(run.outcome.standard_output.view());
  const probe::KillAtScopeEnd escaped(c.outlives ? background : 0);
  ASSERT_NE(background, 0U) << run.outcome.standard_output.view();
  EXPECT_TRUE(run.outcome.standard_output.view().starts_with("start background "));

  // At the limit the time counts from the start; otherwise from the child's exit, and a run
  // that is not bounded lasts the background process's 30 s. The whole run bounds it from
  // below and the time after the exit from above, each safe on a loaded machine.
  const auto grace = c.grace_spent ? process::drain_grace : 0ms;
  const auto expected = (c.at_limit ? c.limit : 0ms) + grace;
  EXPECT_GE(run.elapsed, expected - 50ms);
  EXPECT_LT(c.at_limit ? run.elapsed : run.after_end, expected + slack);
  EXPECT_EQ(run.outcome.reached_time_limit, c.at_limit);
  EXPECT_EQ(run.outcome.exit_code,
            c.at_limit ? child_expectations::stopped.exit_code : std::optional<int>(0));
  EXPECT_TRUE(eventually([&] { return probe::run_is_gone(run.pid); }));
  if (!c.outlives) {
    EXPECT_TRUE(eventually([&] { return !probe::is_running(background); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Background,
                         testing::ValuesIn(child_expectations::background_cases()), row_name);

// ---- What the child starts with -------------------------------------------------------

class WorkingDirectory : public testing::TestWithParam<bool> {};

TEST_P(WorkingDirectory, ChildStartsThereAndTheCallerStaysWhereItWas) {
  const std::filesystem::path caller = std::filesystem::current_path();
  const std::filesystem::path there = child_expectations::another_directory();
  process::Command command = probe::command({"cwd"});
  // A relative program path names a file seen from the caller's directory, not the child's.
  if (GetParam()) command.program = std::filesystem::relative(command.program, caller);
  command.working_directory = there;

  const probe::Run run = probe::run(command, 10s);

  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.standard_error.view();
  EXPECT_TRUE(child_expectations::names_directory(run.outcome.standard_output.view(), there))
      << run.outcome.standard_output.view() << " is not " << there;
  EXPECT_EQ(std::filesystem::current_path(), caller);
}

INSTANTIATE_TEST_SUITE_P(Program, WorkingDirectory, testing::Bool(), [](const auto& row) {
  return std::string(row.param ? "relative_program" : "absolute_program");
});

// ---- Many at once ------------------------------------------------------------------------

TEST(ChildConcurrency, RunsFromSeveralThreadsKeepToThemselves) {
  const auto [runs, threads, long_limit] = child_expectations::concurrency;
  // Every fourth run lives on until its limit; if its spawn leaked another run's pipe into
  // it, that run would be held open after its child's end until the grace ran out.
  const auto long_lived = [](int index) { return index % 4 == 0; };
  std::vector<probe::Run> results(static_cast<std::size_t>(runs));
  std::atomic<int> next{0};
  {
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, runs = runs, long_limit = long_limit] {
        for (int i = next++; i < runs; i = next++) {
          const std::string n = std::to_string(i);
          results[static_cast<std::size_t>(i)] =
              long_lived(i)
                  ? probe::run(probe::command({"out", "long-" + n, "sleep-forever"}), long_limit)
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
      // From the child's exit where the system records it (starting a process under Wine on
      // a busy machine may itself take a second). A pipe end held elsewhere costs the grace.
      EXPECT_LT(run.after_end, process::drain_grace);
    }
  }
  EXPECT_TRUE(eventually([&] { return probe::run_is_gone(results[0].pid); }));
}

}  // namespace
