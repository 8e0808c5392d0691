// The reference product under Valgrind, through the suite's wrapper setting, with a time
// scale for its slowness: the whole suite passes. And a product with a use-after-free under
// the same wrapper fails a scenario whose own checks pass, though Valgrind is quiet (-q) and
// prints no summary. A run under it stopped at its limit is asked to end first, so Valgrind
// removes its vgdb-pipe-* files from TMPDIR. Labelled valgrind: one stage runs it (not under
// the sanitizers).
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "report_text.h"
#include "settings_run.h"
#include "unittest/support/scratch_directory.h"

namespace suite_test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kWrapper = "FILE_DROP_PRODUCT_WRAPPER=valgrind -q --error-exitcode=99";
constexpr std::string_view kScale = "FILE_DROP_TIME_SCALE=10";

TEST(ValgrindWrapper, TheReferenceProductPassesEveryScenario) {
  const test_support::ScratchDirectory scratch;
  const auto run = run_sound_suite(
      {"--color", "never"},
      {std::string(kWrapper), std::string(kScale), "TMPDIR=" + scratch.path().string()}, 300s);
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("test result: ok. 6 passed; 0 failed; 4 ignored;"), std::string::npos);
}

TEST(ValgrindWrapper, AnErrorFailsAScenarioWhoseChecksPass) {
  const test_support::ScratchDirectory scratch;
  constexpr std::string_view kStale = "stale_signoff_md_does_not_kill_fresh_live_start";
  const auto run = run_sound_suite(
      {"--exact", std::string(kStale), "--color", "never"},
      {std::string(kWrapper), std::string(kScale), fmt::format("VREL_EXE={}", faulty_product()),
       "FAULTY_VREL_FAULT=use-after-free", "TMPDIR=" + scratch.path().string()},
      120s);
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 101);
  const auto block = failure_message(run.out, kStale);
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->starts_with("the product reported a memory error: =="));
  EXPECT_NE(block->find("== Invalid read of size 1\n"), std::string::npos);
  EXPECT_NE(block->find("  ended: exited with code 99 after "), std::string::npos);
}

// Stopped at its limit, the run under Valgrind gets SIGTERM and its 1 s grace (the default
// scale: room for Valgrind to end on a loaded machine): Valgrind removes its FIFOs and shared
// memory file as it ends, and the suite its home, so TMPDIR is left empty. A SIGKILL at once
// would leave three vgdb-pipe-* files there.
TEST(ValgrindWrapper, ARunStoppedAtItsLimitLeavesNothingInTmpdir) {
  const test_support::ScratchDirectory scratch;
  constexpr std::string_view kSignoff = "signoff_listener_exits_zero";
  const auto run =
      run_sound_suite({"--exact", std::string(kSignoff), "--color", "never"},
                      {std::string(kWrapper), fmt::format("VREL_EXE={}", faulty_product()),
                       "FAULTY_VREL_FAULT=hang", "TMPDIR=" + scratch.path().string()},
                      120s);
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 101);
  const auto block = failure_message(run.out, kSignoff);
  ASSERT_TRUE(block);
  EXPECT_NE(block->find("  ended: stopped at its limit of 15 s: SIGTERM, ended within the grace "
                        "of 1 s; a slower build (a sanitizer, Valgrind, an emulator) may need "
                        "FILE_DROP_TIME_SCALE=2 or more\n"),
            std::string::npos);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace suite_test
