// Windows: runs the suite against stand-in products (fault_product.cpp) and a missing one,
// one scenario at a time, and checks the failure it reports where Windows differs from
// Linux, and the rerun.cmd a kept home holds. The suite is started through the C runtime's
// _wsystem, not the process layer, so that a fault there cannot hide in the harness that
// judges it.
#include <fmt/core.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "base/path_text.h"
#include "base/windows_error.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace {

// What a failed scenario's section of the pretty report holds.
std::string failure_section(std::string_view entry, std::string_view message) {
  return fmt::format("---- {} ----\n{}\n", entry, message);
}

struct Case {
  std::string_view name;
  const wchar_t* suite;
  std::string_view entry;
  std::string message;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

constexpr std::string_view kDownload = "psyche_download_appends_pending_commune";
constexpr std::string_view kSignoff = "signoff_listener_exits_zero";
constexpr std::string_view kStale = "stale_signoff_md_does_not_kill_fresh_live_start";
constexpr std::string_view kDownloadMust =
    "psyche-download MUST exit 0 (Pending append makes payload Some); got code=";
constexpr unsigned long kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND

const Case kCases[] = {
    // Stopped at the 10 s limit: the job is ended with code 1, which the suite reads back.
    {"hang", HANG_SUITE, kDownload,
     fmt::format("{}Some(1) stdout= stderr=fault product: hanging until stopped\n\n"
                 "observed: Some(1)\nexpected: Some(0)",
                 kDownloadMust)},
    // 0xC0000005 read as a signed 32-bit code; the crash a note after the message.
    {"crash", CRASH_SUITE, kDownload,
     fmt::format("{}Some(-1073741819) stdout= stderr=fault product: crashing\n\n"
                 "observed: Some(-1073741819)\nexpected: Some(0)\n"
                 "the product crashed: exception 0xC0000005",
                 kDownloadMust)},
    // The stale scenario's checks pass whatever the exit code: the crash is the message.
    {"crash_where_the_checks_pass", CRASH_SUITE, kStale,
     "the product crashed: exception 0xC0000005"},
    // The system's message for the missing file (Wine words it its own way), then the
    // product's path as the suite was built with it: Z:\... with backslashes.
    {"missing_listener", MISSING_SUITE, kSignoff,
     fmt::format("listener failed to spawn: {} ({})", base::windows_error_message(kFileNotFound),
                 MISSING_PRODUCT)},
    {"missing_psyche_download", MISSING_SUITE, kDownload,
     fmt::format("psyche-download failed to spawn: {} ({})",
                 base::windows_error_message(kFileNotFound), MISSING_PRODUCT)},
};

class SuiteWindowsVerdicts : public testing::TestWithParam<Case> {
 protected:
  const test_support::ScratchDirectory scratch_{"suite-verdicts-"};
};

TEST_P(SuiteWindowsVerdicts, ReportsTheWindowsMessage) {
  const Case& c = GetParam();
  const auto output = scratch_.path() / "stdout";
  const auto errors = scratch_.path() / "stderr";
  // cmd.exe takes off the outer pair of quotes, leaving the quoted paths inside.
  const std::wstring command = fmt::format(
      L"\"\"{}\" --exact {} --color never > \"{}\" 2> \"{}\"\"", c.suite,
      std::filesystem::path(std::string(c.entry)).wstring(), output.wstring(), errors.wstring());
  const int status = _wsystem(command.c_str());
  const std::string report = test_support::read_file(output);
  EXPECT_EQ(status, 101) << report << test_support::read_file(errors);
  EXPECT_NE(report.find(failure_section(c.entry, c.message)), std::string::npos)
      << "expected:\n"
      << failure_section(c.entry, c.message) << "in:\n"
      << report;
}

// With FILE_DROP_KEEP_SANDBOX=1 the kept home of the crashed run holds rerun.cmd, which puts
// the home back as the run found it and runs the product again as the suite did: it crashes
// the same way, saying so on stderr, rerun after rerun.
TEST_F(SuiteWindowsVerdicts, KeptHomeHoldsARerunScriptThatRepeatsTheRun) {
  const auto output = scratch_.path() / "stdout";
  ASSERT_EQ(_wputenv_s(L"FILE_DROP_KEEP_SANDBOX", L"1"), 0);
  const std::wstring suite_command =
      fmt::format(L"\"\"{}\" --exact {} --color never > \"{}\" 2>NUL\"", CRASH_SUITE,
                  std::filesystem::path(std::string(kDownload)).wstring(), output.wstring());
  const int status = _wsystem(suite_command.c_str());
  ASSERT_EQ(_wputenv_s(L"FILE_DROP_KEEP_SANDBOX", L""), 0);
  const std::string report = test_support::read_file(output);
  ASSERT_EQ(status, 101) << report;
  constexpr std::string_view kNote = "\nrerun script at ";
  const auto start = report.find(kNote);
  ASSERT_NE(start, std::string::npos) << report;
  const auto from = start + kNote.size();
  const std::filesystem::path script =
      base::path_from_text(report.substr(from, report.find('\n', from) - from));
  EXPECT_EQ(script.filename(), "rerun.cmd");

  // What came into the home after the run goes as each rerun puts the home back first.
  const auto home = script.parent_path();
  std::ofstream(home / "added after the run") << "x";
  std::filesystem::create_directories(home / "added folder" / "inside");
  const auto errors = scratch_.path() / "rerun-stderr";
  const std::wstring rerun =
      fmt::format(L"\"\"{}\" > NUL 2> \"{}\"\"", script.wstring(), errors.wstring());
  for (int round = 1; round <= 2; ++round) {
    EXPECT_NE(_wsystem(rerun.c_str()), 0) << round;
    EXPECT_EQ(test_support::read_file(errors), "fault product: crashing\n") << round;
    EXPECT_FALSE(std::filesystem::exists(home / "added after the run")) << round;
    EXPECT_FALSE(std::filesystem::exists(home / "added folder")) << round;
    EXPECT_TRUE(std::filesystem::exists(home / ".claude" / "settings.json")) << round;
    EXPECT_TRUE(std::filesystem::exists(home / "home-before-run" / ".claude" / "settings.json"))
        << round;
  }
  std::error_code ignored;
  std::filesystem::remove_all(script.parent_path(), ignored);
}

// A product flooding both outputs until its limit stops it: the report quotes each as an
// excerpt, its marker naming the file FILE_DROP_OUTPUT_DIR keeps every kept byte in.
TEST_F(SuiteWindowsVerdicts, AFloodIsQuotedWithinBoundsAndKeptWholeInAFile) {
  const auto output = scratch_.path() / "stdout";
  const auto folder = scratch_.path() / "outputs";
  ASSERT_EQ(_wputenv_s(L"FILE_DROP_OUTPUT_DIR", folder.c_str()), 0);
  ASSERT_EQ(_wputenv_s(L"FILE_DROP_TIME_SCALE", L"0.1"), 0);
  const std::wstring command =
      fmt::format(L"\"\"{}\" --exact {} --color never > \"{}\" 2>NUL\"", FLOOD_SUITE,
                  std::filesystem::path(std::string(kSignoff)).wstring(), output.wstring());
  const int status = _wsystem(command.c_str());
  ASSERT_EQ(_wputenv_s(L"FILE_DROP_OUTPUT_DIR", L""), 0);
  ASSERT_EQ(_wputenv_s(L"FILE_DROP_TIME_SCALE", L""), 0);
  const std::string report = test_support::read_file(output);
  ASSERT_EQ(status, 101) << report.substr(0, 4096);
  EXPECT_LT(report.size(), std::size_t{512} * 1024) << "bounded";

  const std::filesystem::path file = folder / std::string(kSignoff) / "run-1.stderr";
  EXPECT_NE(
      report.find(" bytes not shown: the whole output is in " + base::path_text(file) + " ...]\n"),
      std::string::npos)
      << report.substr(0, 4096);
  // Every byte the run kept: as many as the report counts, up to the 66 MiB kept.
  const std::string whole = test_support::read_file(file);
  EXPECT_GT(whole.size(), std::size_t{64} * 1024);
  EXPECT_EQ(whole.find_first_not_of('f'), std::string::npos);
  const std::string counted = fmt::format("standard error ({} bytes)", whole.size());
  EXPECT_TRUE(whole.size() == std::size_t{66} << 20U || report.find(counted) != std::string::npos)
      << counted;
}

INSTANTIATE_TEST_SUITE_P(Windows, SuiteWindowsVerdicts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
