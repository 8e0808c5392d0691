// A report stream that fails part-way (a closed pipe, a full disk): the console's handler
// hears of it once, nothing more is written to it, the JUnit file holds what finished and the
// run ends with kExitReportFailed and the reason on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "runner/exit_status.h"
#include "runner/run.h"
#include "unittest/runner/run_capture.h"
#include "unittest/runner/sample_catalogue.h"
#include "unittest/support/case_name.h"
#include "unittest/support/scratch_directory.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using test_support::ScratchDirectory;

// Takes `room` bytes, then fails every write as a full disk does (ENOSPC).
class FullDisk : public std::streambuf {
 public:
  explicit FullDisk(std::size_t room) : room_(room) {}
  const std::string& taken() const { return taken_; }

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const auto fits = std::min(static_cast<std::size_t>(count), room_ - taken_.size());
    taken_.append(bytes, fits);
    if (fits < static_cast<std::size_t>(count)) errno = ENOSPC;
    return static_cast<std::streamsize>(fits);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t room_;
  std::string taken_;
};

struct FailingStreamCase {
  std::string description;
  std::vector<std::string> args;
  std::size_t room;      // bytes the stream takes before it fails
  bool run_interrupted;  // the console's handler is told (a run was under way)
};

class FailingReportStream : public testing::TestWithParam<FailingStreamCase> {};

// The JUnit file of the same run with a console that takes everything, times masked.
std::string whole_run_junit(const FailingStreamCase& c) {
  ScratchDirectory dir;
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--junit", dir.file("report.xml"), "--test-threads", "1"});
  run_captured(sample_catalogue(), args);
  return mask_times(read_file(dir.file("report.xml")));
}

TEST_P(FailingReportStream, EndsTheRunWithoutAConsoleReport) {
  const FailingStreamCase& c = GetParam();
  ScratchDirectory dir;
  const std::string junit = dir.file("report.xml");
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--junit", junit, "--test-threads", "1"});
  FullDisk disk(c.room);
  std::ostream out(&disk);
  std::ostringstream err;
  std::vector<std::string> told;
  runner::Console console{out, err, false,
                          [&](std::string_view reason) { told.emplace_back(reason); }};
  runner::Invocation invocation{"sample", {args.begin(), args.end()}, lookup_in({})};

  const int status = runner::run(invocation, sample_catalogue(), console);

  EXPECT_EQ(status, runner::kExitReportFailed);
  EXPECT_EQ(err.str(), "error: writing the report failed: No space left on device\n");
  const std::vector<std::string> expected_told =
      c.run_interrupted
          ? std::vector<std::string>{"writing the report failed: No space left on device"}
          : std::vector<std::string>{};
  EXPECT_EQ(told, expected_told);
  EXPECT_EQ(disk.taken().size(), c.room) << "written after the failure: " << disk.taken();
  // The console's handler here lets the run go on to its end: every entry finished.
  if (c.run_interrupted) {
    EXPECT_EQ(mask_times(read_file(junit)), whole_run_junit(c));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"report.xml"}) << "a temporary left";
  } else {
    EXPECT_FALSE(std::filesystem::exists(junit)) << "a listing writes no JUnit file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailingReportStream,
    testing::Values(
        FailingStreamCase{"the first line fails", {}, 0, true},
        // "\nrunning 10 tests\n" fits; the first verdict does not.
        FailingStreamCase{"a verdict fails", {}, 18, true},
        FailingStreamCase{"a json line fails", {"--format", "json"}, 10, true},
        // The suite's started line fits; the first entry's does not.
        FailingStreamCase{"a started line fails", {"--format", "json"}, 70, true},
        // "\nrunning 10 tests\n" and a line of verdicts fit; the failures section does not.
        FailingStreamCase{"the summary fails", {"-q"}, 29, true},
        FailingStreamCase{"the listing fails", {"--list"}, 0, false}),
    CaseName());

}  // namespace
}  // namespace runner_test
