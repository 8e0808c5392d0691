// The suite's peak memory when all six of its products flood both outputs for their whole
// time limit: a run keeps kept_output_bytes of each output, and the scenarios' checks copy
// what was kept, so six runs at once must still peak under 2 GiB however fast they write,
// with the JUnit file written too.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/product_run.h"
#include "unittest/support/child.h"
#include "unittest/support/scratch_directory.h"

namespace stress {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kPeakBound = 2048 * kMiB;
// With MISBEHAVING_FLOOD=1 each of the sleepy suite's products floods both outputs until its
// limit ends it.
constexpr std::int64_t kScenarios = 6;
// What the six runs keep at once, before any check copies it: the least the suite's own
// peak can be once every output is full.
constexpr std::int64_t kKeptAtOnce =
    kScenarios * 2 * static_cast<std::int64_t>(fixtures::kept_output_bytes);

struct FloodRun {
  const char* name;
  std::vector<std::string> arguments;  // besides the worker count
};

void PrintTo(const FloodRun& run, std::ostream* out) {
  *out << run.name;
}

std::string run_name(const testing::TestParamInfo<FloodRun>& row) {
  return row.param.name;
}

class FloodMemory : public testing::TestWithParam<FloodRun> {};

TEST_P(FloodMemory, SixFloodingProductsPeakUnderTwoGiB) {
  // Six workers, as a default run has on any machine of two or more hardware threads, so
  // that all six runs flood at once. The limits at a fifth (3 s and 2 s): every output is
  // full within a fraction of a second, after which the peak no longer grows with the limit
  // (a default run and one at a tenth peak within 0.1 % of each other), and the checks'
  // copies come after the limit either way. The report goes to /dev/null; the shell execs
  // the suite, so what is reaped is the suite itself.
  const test_support::ScratchDirectory scratch;
  std::vector<std::string> argv = {"/bin/sh",
                                   "-c",
                                   "exec \"$0\" \"$@\" >/dev/null",
                                   SLEEPY_SUITE,
                                   "--test-threads",
                                   std::to_string(kScenarios)};
  for (const std::string& argument : GetParam().arguments) {
    argv.push_back(argument == "JUNIT" ? scratch.file("report.xml") : argument);
  }
  const test_support::ChildSetup setup{
      .argv = argv,
      .environment =
          test_support::environment_with({}, {"MISBEHAVING_FLOOD=1", "FILE_DROP_TIME_SCALE=0.2"})};
  const test_support::ChildEnd end = test_support::run_child(setup, 150s);

  // Every scenario but one fails on what its product wrote.
  EXPECT_EQ(end.exit_code, 101) << "standard error: " << end.err;
  // wait4 gives the larger of the suite's own peak and its largest product's (a product
  // holds one 64 KiB chunk): beyond what the runs keep, it is the suite's own.
  const std::int64_t peak = std::int64_t{end.peak_rss_kib} * 1024;
  const std::string figure = fmt::format("{:.2f} GiB", static_cast<double>(peak) / (1024 * kMiB));
  std::cout << "[ measured ] peak resident set of the suite: " << figure << " (" << end.peak_rss_kib
            << " KiB) in " << end.elapsed.count() << " ms\n";
  RecordProperty("peak_rss_kib", std::to_string(end.peak_rss_kib));
  EXPECT_GE(peak, kKeptAtOnce) << "not every output filled: the bound below says little";
  EXPECT_LT(peak, kPeakBound) << "the suite peaked at " << figure;
}

INSTANTIATE_TEST_SUITE_P(Reports, FloodMemory,
                         testing::Values(FloodRun{"Quiet", {"-q"}},
                                         // the JUnit file rewritten after each verdict too
                                         FloodRun{"Junit", {"-q", "--junit", "JUNIT"}}),
                         run_name);

}  // namespace
}  // namespace stress
