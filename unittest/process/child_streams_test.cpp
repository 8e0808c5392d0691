// The child's standard streams, on both platforms: standard input at end of file, both
// outputs read whole and in order while the child writes them, and the kept-output limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "process/child.h"
#include "unittest/process/child_expectations.h"
#include "unittest/support/case_name.h"
#include "unittest/support/flood_pattern.h"
#include "unittest/support/probe.h"

namespace {

using namespace std::chrono_literals;

TEST(ChildStreams, StandardInputIsAtEndOfFile) {
  const probe::Run run = probe::run(probe::command({"stdin-count"}), 5s);
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_EQ(run.outcome.standard_output.view(), "0\n");
}

// Index of the first byte that differs from the flood pattern, or the size when none does.
std::size_t first_flood_mismatch(int stream, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != test_support::flood_byte(stream, i)) return i;
  }
  return bytes.size();
}

TEST(ChildStreams, ManyMebibytesOnBothStreamsArriveCompleteAndInOrder) {
  const std::size_t size = child_expectations::flood_mebibytes * 1024 * 1024;
  // Written in turns: a drain that waits for one stream to end before reading the other
  // deadlocks and hits the limit. Past a mebibyte the capture is in mapped memory.
  const probe::Run run = probe::run(
      probe::command({"flood", std::to_string(child_expectations::flood_mebibytes)}), 60s);
  EXPECT_EQ(run.outcome.exit_code, 0);
  ASSERT_EQ(run.outcome.standard_output.size(), size);
  ASSERT_EQ(run.outcome.standard_error.size(), size);
  EXPECT_EQ(first_flood_mismatch(1, run.outcome.standard_output.view()), size);
  EXPECT_EQ(first_flood_mismatch(2, run.outcome.standard_error.view()), size);
}

struct KeptLimitCase {
  const char* name;
  std::size_t limit;  // Command::kept_output_limit
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const KeptLimitCase& row, std::ostream* out) {
  *out << row.name;
}

class KeptOutputLimit : public testing::TestWithParam<KeptLimitCase> {};

TEST_P(KeptOutputLimit, KeepsTheStartOfEachOutputCountsTheRestAndNeverBlocksTheChild) {
  constexpr std::size_t written = std::size_t{1024} * 1024;  // on each output
  process::Command command = probe::command({"flood", "1"});
  command.kept_output_limit = GetParam().limit;
  const probe::Run run = probe::run(command, 20s);
  EXPECT_EQ(run.outcome.exit_code, 0);
  const std::size_t kept = std::min(GetParam().limit, written);
  ASSERT_EQ(run.outcome.standard_output.size(), kept);
  ASSERT_EQ(run.outcome.standard_error.size(), kept);
  EXPECT_EQ(first_flood_mismatch(1, run.outcome.standard_output.view()), kept);
  EXPECT_EQ(first_flood_mismatch(2, run.outcome.standard_error.view()), kept);
  EXPECT_EQ(run.outcome.standard_output_discarded, written - kept);
  EXPECT_EQ(run.outcome.standard_error_discarded, written - kept);
}

INSTANTIATE_TEST_SUITE_P(Limits, KeptOutputLimit,
                         testing::Values(
                             // everything read and dropped
                             KeptLimitCase{"nothing_kept", 0},
                             // the limit falls inside the first read
                             KeptLimitCase{"a_few_bytes", 1000},
                             // the limit falls just past one of the child's 64 KiB writes
                             KeptLimitCase{"one_past_a_read", 64 * 1024 + 1},
                             // inside a read, after the kept bytes have grown several times
                             KeptLimitCase{"odd_size_after_growing", 1024 * 1024 - 333},
                             // exactly what was written: nothing dropped
                             KeptLimitCase{"exactly_all", 1024 * 1024},
                             // more than was written
                             KeptLimitCase{"beyond", 2 * 1024 * 1024}),
                         test_support::CaseName());

}  // namespace
