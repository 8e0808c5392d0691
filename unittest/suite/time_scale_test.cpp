// FILE_DROP_TIME_SCALE against a slow product: faulty_vrel's "slow" listener does its work
// right and takes 20 s to end. At the listener's 15 s limit it is stopped and the scenario
// fails; three times that limit lets it pass. Each case runs a product for 15 to 20 s, so
// these tests carry the label "slow" (ctest -LE slow leaves them out) and run as separate
// CTest tests, side by side.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "report_text.h"
#include "settings_run.h"
#include "unittest/support/scratch_directory.h"

namespace suite_test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSignoff = "signoff_listener_exits_zero";
constexpr auto kSlowProduct = 20s;  // faulty_vrel's "slow" fault
constexpr auto kListenerLimit = 15s;

struct SlowCase {
  std::string_view name;
  std::optional<std::string_view> scale;  // FILE_DROP_TIME_SCALE
  int exit_code;
  std::optional<std::string_view> message;
};

void PrintTo(const SlowCase& c, std::ostream* out) {
  *out << c.name;
}

class SlowProduct : public testing::TestWithParam<SlowCase> {};

TEST_P(SlowProduct, MeetsTheScaledLimit) {
  const SlowCase& c = GetParam();
  const test_support::ScratchDirectory scratch;
  std::vector<std::string> settings{"VREL_EXE=" + std::string(faulty_product()),
                                    "FAULTY_VREL_FAULT=slow", "TMPDIR=" + scratch.path().string()};
  if (c.scale) settings.push_back(fmt::format("FILE_DROP_TIME_SCALE={}", *c.scale));
  const auto run =
      run_sound_suite({"--exact", std::string(kSignoff), "--color", "never"}, settings, 90s);
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_FALSE(run.hit_limit);
  EXPECT_EQ(run.exit_code, c.exit_code);
  if (c.message) {
    const auto block = failure_message(run.out, kSignoff);
    ASSERT_TRUE(block) << "no failure block";
    EXPECT_EQ(split_run_notes(*block).message, *c.message);
    EXPECT_NE(split_run_notes(*block).notes.find(
                  "ended: stopped at its limit of 15 s: SIGTERM, ended within the "
                  "grace of 1 s"),
              std::string::npos);
    EXPECT_GE(run.elapsed, kListenerLimit);
    EXPECT_LT(run.elapsed, kSlowProduct) << "stopped at the limit, not when the product ended";
  } else {
    EXPECT_NE(run.out.find(fmt::format("test {} ... ok\n", kSignoff)), std::string::npos);
    EXPECT_GE(run.elapsed, kSlowProduct);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SlowProduct,
    testing::Values(
        // Stopped at 15 s: no exit code; its confirmation, written before, is kept.
        SlowCase{"stopped_at_the_limit", std::nullopt, 101,
                 "signoff teardown MUST exit 0 (D10 + D12 + SC5); got code=None "
                 "stderr=signoff dropped\n\nobserved: None\nexpected: Some(0)"},
        // 45 s is room enough.
        SlowCase{"passes_with_scale_3", "3", 0, std::nullopt}),
    by_name<SlowCase>);

}  // namespace
}  // namespace suite_test
