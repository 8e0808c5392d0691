// The suite ended a few milliseconds after its start, while its scenarios are still making
// their sandbox homes and writing into them: interrupted by a signal, or its report's pipe
// closed after the first line. Run after run in one temporary directory, no home is left
// there, half made or made again after its removal. The directory holds other programs'
// folders, as a shared one does: the first home's sweep then takes long enough that the
// scenarios start making their homes together, which is when an early end found them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "unittest/support/child.h"
#include "unittest/support/scratch_directory.h"

namespace robustness {
namespace {

using namespace std::chrono_literals;
using test_support::ScratchDirectory;

constexpr int kInterruptedRuns = 200;
constexpr int kClosedPipeRuns = 50;
constexpr int kOtherFolders = 30;
constexpr auto kSuiteLimit = 40s;
constexpr int kExitReportFailed = 74;

// A temporary directory in use, with `kOtherFolders` folders of other programs' in it.
class BusyTemporaryDirectory {
 public:
  BusyTemporaryDirectory() {
    for (int i = 0; i < kOtherFolders; ++i) {
      std::filesystem::create_directory(directory_.path() / ("other-" + std::to_string(i)));
    }
  }
  std::string path() const { return directory_.path().string(); }
  // What is there besides the other programs' folders; removed for the next run.
  std::vector<std::string> take_left_behind() const {
    std::vector<std::string> left;
    for (const std::string& name : directory_.entries()) {
      // ThreadSanitizer's runtime leaves a file of its own there when a process ends early.
      if (name.starts_with("other-") || name.starts_with("tsan.")) continue;
      left.push_back(name);
      std::filesystem::remove_all(directory_.path() / name);
    }
    return left;
  }

 private:
  ScratchDirectory directory_;
};

// The suite ends with _exit while workers are not yet joined, as an interrupt does; a
// ThreadSanitizer build would report them as leaked threads at that exit.
std::string thread_leaks_unreported() {
  const char* options = std::getenv("TSAN_OPTIONS");
  std::string value = options == nullptr ? "" : std::string(options) + ":";
  return "TSAN_OPTIONS=" + value + "report_thread_leaks=0";
}

std::vector<std::string> suite_environment(const BusyTemporaryDirectory& tmpdir) {
  return test_support::environment_with({"TMPDIR", "TSAN_OPTIONS"},
                                        {"TMPDIR=" + tmpdir.path(), thread_leaks_unreported()});
}

TEST(EarlyEnd, AnInterruptInTheFirstMillisecondsLeavesNoHome) {
  const BusyTemporaryDirectory tmpdir;
  const std::vector<std::string> environment = suite_environment(tmpdir);
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT};
  int runs_leaving_homes = 0;
  for (int run = 0; run < kInterruptedRuns; ++run) {
    const int signal_number = kSignals[run % 3];
    // 0 to 4 ms after the run begins, in steps of a quarter of a millisecond: while the
    // scenarios make their homes.
    const auto delay = std::chrono::microseconds(250 * (run % 17));
    test_support::Child suite(
        {.argv = {FILE_DROP_SUITE, "--test-threads", "6"}, .environment = environment});
    ASSERT_TRUE(suite.wait_until([&] { return suite.out().find("running ") != std::string::npos; },
                                 kSuiteLimit))
        << test_support::describe(suite.finish(kSuiteLimit));
    std::this_thread::sleep_for(delay);
    ASSERT_EQ(::kill(suite.pid(), signal_number), 0);
    const test_support::ChildEnd end = suite.finish(kSuiteLimit);
    // Before its handlers are in place the signal ends it outright, and it has made nothing.
    const bool interrupted = end.exit_code == 128 + signal_number || end.signal == signal_number;
    EXPECT_TRUE(interrupted) << "run " << run << ": " << test_support::describe(end);
    const std::vector<std::string> left = tmpdir.take_left_behind();
    if (!left.empty()) {
      ++runs_leaving_homes;
      ADD_FAILURE() << "run " << run << " (signal " << signal_number << " after "
                    << std::chrono::duration<double, std::milli>(delay).count() << " ms) left "
                    << testing::PrintToString(left);
    }
  }
  EXPECT_EQ(runs_leaving_homes, 0) << "of " << kInterruptedRuns << " runs";
}

TEST(EarlyEnd, AReportPipeClosedAfterTheFirstLineLeavesNoHome) {
  const BusyTemporaryDirectory tmpdir;
  const std::vector<std::string> environment = suite_environment(tmpdir);
  int runs_leaving_homes = 0;
  for (int run = 0; run < kClosedPipeRuns; ++run) {
    const test_support::ChildEnd end = test_support::run_child(
        {.argv = {"/bin/bash", "-c", R"("$0" "$@" | head -n 1 >/dev/null; exit "${PIPESTATUS[0]}")",
                  FILE_DROP_SUITE, "--format", "json"},
         .environment = environment},
        kSuiteLimit);
    EXPECT_EQ(end.exit_code, kExitReportFailed) << "run " << run << ": " << end.err;
    const std::vector<std::string> left = tmpdir.take_left_behind();
    if (!left.empty()) {
      ++runs_leaving_homes;
      ADD_FAILURE() << "run " << run << " left " << testing::PrintToString(left);
    }
  }
  EXPECT_EQ(runs_leaving_homes, 0) << "of " << kClosedPipeRuns << " runs";
}

}  // namespace
}  // namespace robustness
