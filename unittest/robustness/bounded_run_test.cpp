// A product run through ProductCommand stays bounded whatever the product does: it returns
// by its time limit plus the grace after its SIGTERM plus the process layer's one-second
// drain grace, and leaves no process
// and no directory behind. The one exception is a daemon that left the group with setsid:
// killing the group cannot reach it, so whether it is left is reported rather than judged.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/product_run.h"
#include "fixtures/sandbox_home.h"
#include "marked_processes.h"
#include "unittest/support/scratch_directory.h"

namespace robustness {
namespace {

using namespace std::chrono_literals;
using test_support::ScratchDirectory;
using Clock = std::chrono::steady_clock;

// A run stopped at its limit has this long after its SIGTERM (process::default_stop_grace);
// the process layer reads a finished child's outputs this long at most (process::drain_grace).
constexpr auto kStopGrace = 1s;
constexpr auto kDrainGrace = 1s;
// Room for the scheduler on a loaded two-core machine, beyond the bound being checked.
constexpr auto kSchedulingSlack = 250ms;

struct MisbehaviourCase {
  std::string_view name;
  std::string_view mode;  // misbehaving_product's argument
  std::chrono::milliseconds time_limit;
  bool stopped_at_limit;   // killed at the limit, rather than exiting by itself
  bool may_outlive_group;  // a setsid daemon: the group kill cannot reach it
};

// Failure messages and CTest names show the row's name instead of its bytes.
void PrintTo(const MisbehaviourCase& row, std::ostream* out) {
  *out << row.name;
}

class BoundedRun : public testing::TestWithParam<MisbehaviourCase> {};

TEST_P(BoundedRun, ReturnsByTheLimitPlusTheGraceAndLeavesNothing) {
  const MisbehaviourCase& c = GetParam();
  ScratchDirectory parent;
  ProcessMarker marker;
  std::optional<fixtures::RunOutcome> outcome;
  Clock::duration elapsed{};
  {
    const auto home = fixtures::SandboxHome::create_in(parent.path(), MISBEHAVING_PRODUCT);
    const auto start = Clock::now();
    outcome = fixtures::ProductCommand::for_home(home.path(), MISBEHAVING_PRODUCT)
                  .arguments({c.mode})
                  .time_limit(c.time_limit)
                  .run("misbehaving product failed to spawn");
    elapsed = Clock::now() - start;
  }

  EXPECT_LE(elapsed, c.time_limit + kStopGrace + kDrainGrace + kSchedulingSlack)
      << "the run took " << std::chrono::duration<double>(elapsed).count() << " s";
  EXPECT_EQ(outcome->reached_time_limit(), c.stopped_at_limit);
  if (!c.stopped_at_limit) {
    EXPECT_EQ(outcome->exit_code(), 0);
  }
  EXPECT_EQ(parent.entries(), std::vector<std::string>{}) << "the sandbox home was left";
  // However fast a product floods, a run keeps no more than its share of memory.
  EXPECT_LE(outcome->stdout_bytes().size(), fixtures::kept_output_bytes);
  EXPECT_LE(outcome->stderr_bytes().size(), fixtures::kept_output_bytes);

  const std::vector<pid_t> left = marker.left_after(500ms);
  RecordProperty("processes_left", static_cast<int>(left.size()));
  RecordProperty("captured_bytes",
                 std::to_string(outcome->stdout_bytes().size() + outcome->stderr_bytes().size()));
  if (c.may_outlive_group) {
    // Reported, not judged; ~ProcessMarker kills whatever is left.
    std::cout << "[ report   ] " << c.name << ": " << left.size()
              << " process(es) that left the group outlived the run\n";
  } else {
    EXPECT_TRUE(left.empty()) << left.size() << " marked process(es) left, the first " << left[0];
  }
}

const MisbehaviourCase kCases[] = {
    // Ignoring the SIGTERM at the limit only costs the grace: SIGKILL then.
    {"ignores_sigterm", "ignore-term", 2s, true, false},
    // A stopped process still dies of SIGKILL after the grace; nothing waits for it to go on.
    {"stops_itself", "stop-self", 2s, true, false},
    // The leader exits at once; the daemon holds the outputs, so reading ends by the grace.
    {"daemon_holds_outputs", "daemon", 3s, false, true},
    // The leader is killed at the limit while the daemon still holds the outputs.
    {"daemon_holds_outputs_leader_waits", "daemon-and-wait", 2s, true, true},
    // Writing without end: the limit still ends it, however much has been captured.
    {"floods_both_outputs", "flood", 1s, true, false},
};

// The bound on what a run keeps is far above any real output: 64 MiB of filler on each
// output and the answer after it are kept whole, nothing discarded, nothing noted.
TEST(KeptOutput, SixtyFourMiBThenTheAnswerIsKeptWhole) {
  constexpr std::size_t kFiller = std::size_t{64} << 20U;
  ScratchDirectory parent;
  const auto home = fixtures::SandboxHome::create_in(parent.path(), MISBEHAVING_PRODUCT);
  const auto outcome = fixtures::ProductCommand::for_home(home.path(), MISBEHAVING_PRODUCT)
                           .arguments({"flood-then-answer"})
                           .time_limit(60s)
                           .run("misbehaving product failed to spawn");
  EXPECT_EQ(outcome.exit_code(), 0);
  for (const std::string_view bytes : {outcome.stdout_bytes(), outcome.stderr_bytes()}) {
    ASSERT_EQ(bytes.size(), kFiller + std::string_view("the answer\n").size());
    EXPECT_EQ(bytes.find_first_not_of('f'), kFiller);
    EXPECT_EQ(bytes.substr(kFiller), "the answer\n");
  }
  EXPECT_EQ(outcome.stdout_discarded(), 0U);
  EXPECT_EQ(outcome.stderr_discarded(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Misbehaviours, BoundedRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MisbehaviourCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace robustness
