// Lines outside entries (a leaked process, a note from a thread the test started): on standard
// error, whole, whatever the report's format and whichever thread reports them; and still
// there after the run, on the interrupt watcher's way out and when the report stream failed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runner/exit_status.h"
#include "runner/failure.h"
#include "runner/note.h"
#include "runner/report/report_outside_entry.h"
#include "unittest/runner/run_capture.h"
#include "unittest/support/case_name.h"
#include "unittest/support/child.h"
#include "unittest/support/scratch_directory.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using namespace std::chrono_literals;
using test_support::ScratchDirectory;

constexpr runner::Entry kOutsideLines[] = {
    {.name = "thread_note",
     .run =
         [] { std::thread([] { runner::attach_note("note from the entry's thread"); }).join(); }},
    // A line outside any entry reported on the worker: not part of the failure.
    {.name = "reports_and_fails",
     .run =
         [] {
           runner::report_outside_entry("leaked process 42 (sleep) after scenario x: killed");
           throw runner::Failure("failed after the line");
         }},
};

struct FormatCase {
  std::string description;
  std::vector<std::string> args;
};

class OutsideEntryLine : public testing::TestWithParam<FormatCase> {};

TEST_P(OutsideEntryLine, GoesToStandardErrorNotTheReport) {
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--test-threads", "1"});
  Captured run = run_captured(kOutsideLines, args);
  EXPECT_EQ(run.err,
            "note from the entry's thread\n"
            "leaked process 42 (sleep) after scenario x: killed\n");
  EXPECT_EQ(run.out.find("note from"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("leaked"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, runner::kExitTestFailed);
}

INSTANTIATE_TEST_SUITE_P(Formats, OutsideEntryLine,
                         testing::Values(FormatCase{"pretty", {}}, FormatCase{"terse", {"-q"}},
                                         FormatCase{"json", {"--format", "json"}}),
                         CaseName());

constexpr std::size_t kLineThreads = 8;
constexpr std::size_t kLinesPerThread = 200;

// Each thread reports lines of its own letter, long enough to be torn if writes overlapped.
void report_from_many_threads() {
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < kLineThreads; ++t) {
    threads.emplace_back([t] {
      const std::string line(300, static_cast<char>('a' + t));
      for (std::size_t i = 0; i < kLinesPerThread; ++i) runner::report_outside_entry(line);
    });
  }
}

constexpr runner::Entry kManyLines[] = {{.name = "many_lines", .run = report_from_many_threads}};

TEST(OutsideEntryLines, FromManyThreadsAtOnceEachArriveWhole) {
  Captured run = run_captured(kManyLines, {});
  std::istringstream lines(run.err);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_EQ(line.size(), 300U) << "line " << count;
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count;
  }
  EXPECT_EQ(count, kLineThreads * kLinesPerThread);
}

struct ProbeCase {
  std::string description;
  std::vector<std::string> argv;  // after the probe: its arguments, or a bash script around it
  bool interrupt;                 // SIGTERM once its entry waits
  int exit_status;
  std::string err;
};

class ProbeExitCleanupLine : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeExitCleanupLine, ReachesStandardErrorLast) {
  const ProbeCase& c = GetParam();
  ScratchDirectory dir;
  std::vector<std::string> argv = c.argv;
  if (argv.front() == "/bin/bash") {
    argv.insert(argv.begin() + 3, OUTSIDE_ENTRY_PROBE_PATH);
  } else {
    argv.insert(argv.begin(), OUTSIDE_ENTRY_PROBE_PATH);
  }
  test_support::Child child(
      {.argv = argv,
       .environment = test_support::environment_with(
           {"OUTSIDE_ENTRY_PROBE_DIR"}, {"OUTSIDE_ENTRY_PROBE_DIR=" + dir.path().string()})});
  if (c.interrupt) {
    ASSERT_TRUE(child.wait_until([&] { return std::filesystem::exists(dir.file("ready")); }, 10s))
        << child.err();
    kill(child.pid(), SIGTERM);
  }
  const test_support::ChildEnd end = child.finish(10s);
  ASSERT_FALSE(end.hit_limit) << "the probe did not exit";
  EXPECT_EQ(end.exit_code, c.exit_status) << end.err;
  EXPECT_EQ(end.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProbeExitCleanupLine,
    testing::Values(
        ProbeCase{"after_the_run",
                  {"--exact", "thread_note"},
                  false,
                  runner::kExitSuccess,
                  "note from a thread of the entry's own\nline from the exit cleanups\n"},
        ProbeCase{"on_the_watcher_thread",
                  {"--exact", "waits"},
                  true,
                  128 + SIGTERM,
                  "interrupted by SIGTERM: cleaning up\nline from the exit cleanups\n"},
        // The probe goes in as $0 of the script.
        ProbeCase{"on_the_reporting_thread_when_the_report_failed",
                  {"/bin/bash", "-c", R"(exec "$0" "$@" >/dev/full)", "--exact", "thread_note"},
                  false,
                  runner::kExitReportFailed,
                  "error: writing the report failed: No space left on device; cleaning up\n"
                  "line from the exit cleanups\n"}),
    CaseName());

}  // namespace
}  // namespace runner_test
