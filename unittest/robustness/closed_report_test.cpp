// The suite whose report stream fails mid-run: piped into `head -n 1`, which closes the
// pipe after the first line, or writing to a full device (/dev/full). Either way it ends as
// an interrupted run does: products killed, sandboxes deleted, a JUnit file of what finished
// left with the entries under way as errors, nothing killed by SIGPIPE, and status 74 with
// the reason on stderr.
// The suite here runs the reference product, so the pipe closes while products run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "junit_file.h"
#include "marked_processes.h"
#include "unittest/support/case_name.h"
#include "unittest/support/child.h"
#include "unittest/support/scratch_directory.h"

namespace robustness {
namespace {

using namespace std::chrono_literals;
using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows
using test_support::ScratchDirectory;

constexpr auto kSuiteLimit = 40s;
constexpr int kExitReportFailed = 74;

struct ClosedReportCase {
  const char* name;
  const char* script;  // for bash -c, with the suite as $0 and its arguments as "$@"
  const char* reason;  // the failed write's error, as stderr names it
};

// The suite ends with _exit while workers that ran out of entries are not yet joined, as an
// interrupt does; a ThreadSanitizer build would report them as leaked threads at that exit.
std::string thread_leaks_unreported() {
  const char* options = std::getenv("TSAN_OPTIONS");
  std::string value = options == nullptr ? "" : std::string(options) + ":";
  return "TSAN_OPTIONS=" + value + "report_thread_leaks=0";
}

class ClosedReport : public testing::TestWithParam<ClosedReportCase> {};

TEST_P(ClosedReport, EndsTheRunLikeAnInterrupt) {
  const ClosedReportCase& row = GetParam();
  ScratchDirectory tmpdir;
  ScratchDirectory reports;
  const std::string junit = reports.file("report.xml");
  ProcessMarker marker;
  const test_support::ChildEnd end = test_support::run_child(
      {.argv = {"/bin/bash", "-c", row.script, FILE_DROP_SUITE, "--test-threads", "6", "--junit",
                junit},
       .environment = test_support::environment_with(
           {"TMPDIR", "TSAN_OPTIONS"},
           {"TMPDIR=" + tmpdir.path().string(), thread_leaks_unreported()})},
      kSuiteLimit);

  const std::string& err = end.err;
  EXPECT_FALSE(end.hit_limit);
  EXPECT_EQ(end.exit_code, kExitReportFailed) << "stderr: " << err;
  EXPECT_NE(
      err.find(std::string("error: writing the report failed: ") + row.reason + "; cleaning up\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
  JunitFile file;
  ASSERT_NO_FATAL_FAILURE(expect_left_by_interrupt(
      junit, std::string("interrupted: writing the report failed: ") + row.reason, file));
  const std::vector<pid_t> left = marker.left_after(1s);
  EXPECT_TRUE(left.empty()) << left.size() << " marked process(es) left, the first " << left[0];
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedReport,
    testing::Values(ClosedReportCase{"PipeClosedAfterTheFirstLine",
                                     R"("$0" "$@" | head -n 1 >/dev/null; exit "${PIPESTATUS[0]}")",
                                     "Broken pipe"},
                    ClosedReportCase{"FullDevice", R"(exec "$0" "$@" >/dev/full)",
                                     "No space left on device"}),
    CaseName());

}  // namespace
}  // namespace robustness
