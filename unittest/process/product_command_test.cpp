// fixtures::ProductCommand with child_probe standing in for the product (this executable's
// product path names it): what the product is given, what comes back, and failures.
#include "fixtures/product_command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/product_path.h"
#include "runner/failure.h"
#include "runner/interrupt_registry.h"
#include "unittest/process/probe.h"

namespace {

using namespace std::chrono_literals;
using fixtures::ProductCommand;

TEST(ProductCommand, RunsTheProductWithTheFourVariablesAfterTheInheritedOnes) {
  ASSERT_EQ(fixtures::product_executable(), CHILD_PROBE);
  const probe::TemporaryDirectory home;
  const std::string h = home.path().string();
  // HOME twice and GAV_HOME once in the suite's environment: each must reach it once.
  const probe::ScopedEnviron inherited(
      {"HOME=/parent", "KEEP=1", "HOME=/again", "GAV_HOME=/elsewhere", "PATH=/usr/bin:/bin"});

  const fixtures::RunOutcome outcome =
      ProductCommand::for_home(home.path()).arguments({"env"}).run("probe failed to spawn");

  EXPECT_EQ(outcome.exit_code(), 0);
  EXPECT_EQ(
      probe::split(outcome.stdout_bytes(), '\0'),
      (std::vector<std::string>{"KEEP=1", "PATH=/usr/bin:/bin", "HOME=" + h, "USERPROFILE=" + h,
                                "GAV_HOME=" + h + "/.gav", "GAV_TRAMPOLINE_GUARD=1"}));
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".gav"));
  EXPECT_STREQ(std::getenv("HOME"), "/parent");
}

TEST(ProductCommand, EachTextIsOneArgumentAppendedInOrderAndTheDirectoryIsTheChilds) {
  const probe::TemporaryDirectory home;
  const std::filesystem::path work = home.path() / "work";
  std::filesystem::create_directory(work);
  const std::filesystem::path caller = std::filesystem::current_path();

  const fixtures::RunOutcome outcome = ProductCommand::for_home(home.path())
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
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const OutcomeCase& row, std::ostream* out) {
  *out << row.name;
}

class ProductOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(ProductOutcome, ReportsTheEndAsTheProcessLayerSawIt) {
  const probe::TemporaryDirectory home;
  ProductCommand command = ProductCommand::for_home(home.path());
  for (std::string_view step : GetParam().steps) command.arguments({step});
  const fixtures::RunOutcome outcome = command.time_limit(300ms).run("probe failed to spawn");
  EXPECT_EQ(outcome.exit_code(), GetParam().exit_code);
  EXPECT_EQ(outcome.signal(), GetParam().signal);
  EXPECT_EQ(outcome.reached_time_limit(), GetParam().reached_time_limit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProductOutcome,
    testing::Values(OutcomeCase{"exits_7", {"exit", "7"}, 7, std::nullopt, false},
                    OutcomeCase{"segfaults", {"raise", "11"}, std::nullopt, SIGSEGV, false},
                    OutcomeCase{"at_limit", {"sleep-forever"}, std::nullopt, SIGKILL, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ProductCommand, TextIsDecodedLossilyAndTheBytesAreKept) {
  const probe::TemporaryDirectory home;
  const fixtures::RunOutcome outcome = ProductCommand::for_home(home.path())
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
  const probe::TemporaryDirectory home;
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
  std::thread watcher([] {
    if (!probe::eventually(probe::has_running_child, 5s)) std::_Exit(2);
    runner::run_interrupt_cleanups();
    std::_Exit(probe::eventually([] { return !probe::has_running_child(); }, 3s) ? 0 : 1);
  });
  const probe::TemporaryDirectory home;
  static_cast<void>(ProductCommand::for_home(home.path())
                        .arguments({"sleep-forever"})
                        .time_limit(20s)
                        .run("probe failed to spawn"));
  std::_Exit(3);  // not reached: the watcher exits first
}

TEST(ProductCommandDeathTest, AnInterruptKillsTheRunningProduct) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(interrupt_a_running_product(), testing::ExitedWithCode(0), "");
}

}  // namespace
