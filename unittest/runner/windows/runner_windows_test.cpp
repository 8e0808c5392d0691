// The runner on Windows: the console control events' exit statuses, and the runner probe run
// as a child with its outputs on pipes: exact report bytes, no colour off a console, the exit
// statuses, and the cleanups of an interrupted run.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "base/path_text.h"
#include "runner/console_events.h"
#include "unittest/runner/windows/probe_run.h"
#include "unittest/support/case_name.h"
#include "unittest/support/links.h"
#include "unittest/support/process_list.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace runner_windows_test {
namespace {

namespace fs = std::filesystem;
using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows
using test_support::ScratchDirectory;

struct EventCase {
  std::string description;
  unsigned long event;
  std::string_view name;
  int status;
};

// The statuses a POSIX shell gives the signal each event stands for.
const EventCase kEventCases[] = {
    {"ctrl_c_as_sigint", CTRL_C_EVENT, "CTRL_C_EVENT", 130},
    {"ctrl_break_as_sigquit", CTRL_BREAK_EVENT, "CTRL_BREAK_EVENT", 131},
    {"console_closed_as_sighup", CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT", 129},
    {"logoff_as_sigterm", CTRL_LOGOFF_EVENT, "CTRL_LOGOFF_EVENT", 143},
    {"shutdown_as_sigterm", CTRL_SHUTDOWN_EVENT, "CTRL_SHUTDOWN_EVENT", 143},
};

TEST(ConsoleEventExit, GivesEachInterruptTheStatusOfItsSignal) {
  for (const EventCase& c : kEventCases) {
    const auto exit = runner::console_event_exit(c.event);
    ASSERT_TRUE(exit.has_value()) << c.description;
    EXPECT_EQ(exit->name, c.name) << c.description;
    EXPECT_EQ(exit->status, c.status) << c.description;
  }
  // The two values between CLOSE and LOGOFF are no events; the next one is not ours either.
  for (unsigned long other : {3UL, 4UL, 7UL}) EXPECT_FALSE(runner::console_event_exit(other));
}

// Sets a variable of this process, which the probe inherits, for as long as it lives.
class EnvironmentSetting {
 public:
  EnvironmentSetting(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvironmentSetting() { SetEnvironmentVariableW(name_, nullptr); }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  const wchar_t* name_;
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether every process `pid` started (its guardian) has ended within 2 s: a guardian started
// just before the run ended may still be starting (under Wine, on a busy machine, for some
// hundreds of milliseconds) before it reads its bye.
bool started_processes_end(unsigned long pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!test_support::processes_started_by(pid).empty()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::wstring quoted(const fs::path& path) {
  return L"\"" + path.native() + L"\"";
}

struct ReportCase {
  std::string description;
  std::wstring arguments;
  unsigned long exit_code;
  std::string_view report_holds;
  bool colour;  // escapes expected on standard output
};

class ProbeReport : public testing::TestWithParam<ReportCase> {};

TEST_P(ProbeReport, HasTheExitStatusAndTheExactBytes) {
  const ReportCase& c = GetParam();
  const ProbeRun run = run_probe(c.arguments);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.standard_error;
  EXPECT_TRUE(contains(run.standard_output, c.report_holds)) << run.standard_output;
  // Binary streams: the users compare the report to the byte.
  EXPECT_FALSE(contains(run.standard_output, "\r\n")) << run.standard_output;
  EXPECT_FALSE(contains(run.standard_error, "\r\n")) << run.standard_error;
  EXPECT_EQ(contains(run.standard_output, "\x1b["), c.colour) << run.standard_output;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProbeReport,
    testing::Values(
        // A pipe is no console: auto shows no colour.
        ReportCase{"passing_entry_auto_colour_on_a_pipe", L"--exact passes --color auto", 0,
                   "test passes ... ok\n", false},
        ReportCase{"colour_always_even_on_a_pipe", L"--exact passes --color always", 0,
                   "test passes ... \x1b[32mok\x1b[0m\n", true},
        ReportCase{"failing_entry", L"--exact fails", 101, "test fails ... FAILED\n", false},
        ReportCase{"terse_report", L"--exact passes -q", 0, "\n.\n", false},
        ReportCase{"bad_command_line", L"--no-such-option", 2, "", false}),
    CaseName());

TEST(ProbeReport, AFailedReportStreamEndsTheRunWith74) {
  const ProbeRun run = run_probe(L"--exact passes", ReportReader::gone);
  EXPECT_EQ(run.exit_code, 74UL) << run.standard_error;
  EXPECT_TRUE(contains(run.standard_error, "error: ")) << run.standard_error;
}

// Lines outside entries go to standard error as they are (a binary stream): one from a
// thread an entry started, during the run, and one from the exit cleanups, after it.
TEST(ProbeReport, WritesLinesOutsideEntriesToStandardError) {
  const ProbeRun run = run_probe(L"--exact thread_note");
  EXPECT_EQ(run.exit_code, 0UL) << run.standard_error;
  EXPECT_EQ(run.standard_error, "note from the entry's thread\nline from the exit cleanups\n");
  EXPECT_TRUE(contains(run.standard_output, "test thread_note ... ok\n")) << run.standard_output;
}

TEST(ProbeReport, WritesTheJUnitFileOfAFinishedRun) {
  const ScratchDirectory scratch("runner-windows-test-");
  const fs::path junit = scratch.path() / "report.xml";
  const ProbeRun run = run_probe(L"--exact passes --junit " + quoted(junit));
  EXPECT_EQ(run.exit_code, 0UL) << run.standard_error;
  EXPECT_TRUE(fs::exists(junit));
}

// A device is written straight through, never replaced: the run succeeds, and NUL is still
// the device.
TEST(ProbeReport, WritesTheJUnitReportToADevice) {
  const ProbeRun run = run_probe(L"--exact passes --junit NUL");
  EXPECT_EQ(run.exit_code, 0UL) << run.standard_error;
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(nul), static_cast<DWORD>(FILE_TYPE_CHAR));
  CloseHandle(nul);
}

// A report in a folder reached through a junction lands in the junction's target; the
// junction stays.
TEST(ProbeReport, WritesTheJUnitReportThroughAJunction) {
  const ScratchDirectory scratch("runner-windows-test-");
  const fs::path target = scratch.path() / "reports";
  const fs::path junction = scratch.path() / "linked";
  fs::create_directory(target);
  const bool made = test_support::make_junction(junction, target) ||
                    test_support::make_wine_unix_link(junction, target);
  if (!made) GTEST_SKIP() << "no junction can be made here";
  const ProbeRun run = run_probe(L"--exact passes --junit " + quoted(junction / "report.xml"));
  EXPECT_EQ(run.exit_code, 0UL) << run.standard_error;
  EXPECT_TRUE(test_support::read_file(target / "report.xml").ends_with("</testsuites>\n"));
  EXPECT_TRUE(test_support::is_reparse_point(junction));
  test_support::remove_wine_unix_link(junction);
}

class InterruptedProbe : public testing::TestWithParam<EventCase> {};

// The delivery of an event cannot be made under Wine (GenerateConsoleCtrlEvent needs a
// console, which a process started from a pipe has not): the probe's entry hands its
// event to the watcher's default action, as the console handler does.
TEST_P(InterruptedProbe, RunsTheCleanupsKeepsTheJUnitFileAndExitsWithTheStatus) {
  const EventCase& c = GetParam();
  const ScratchDirectory scratch("runner-windows-test-");
  const fs::path cleaned = scratch.path() / "cleaned";
  const fs::path junit = scratch.path() / "report.xml";
  const EnvironmentSetting cleaned_setting(L"PROBE_CLEANED", cleaned.native());
  const EnvironmentSetting event_setting(L"PROBE_EVENT", std::to_wstring(c.event));
  const ProbeRun run = run_probe(L"--exact interrupted --junit " + quoted(junit));
  EXPECT_EQ(run.exit_code, static_cast<unsigned long>(c.status)) << run.standard_error;
  EXPECT_TRUE(fs::exists(cleaned)) << "the entry's interrupt cleanup ran";
  const std::string report = test_support::read_file(junit);
  EXPECT_TRUE(contains(report, "errors=\"1\"")) << report;
  EXPECT_TRUE(contains(report, "<error message=\"interrupted by " + std::string(c.name) + "\"/>"))
      << "the entry under way, as an error: " << report;
  EXPECT_TRUE(report.ends_with("</testsuites>\n")) << report;
  EXPECT_FALSE(fs::exists(fs::path(junit) += ".tmp")) << "a temporary left beside the report";
  EXPECT_TRUE(
      contains(run.standard_error, "interrupted by " + std::string(c.name) + ": cleaning up\n"))
      << run.standard_error;
  EXPECT_TRUE(started_processes_end(run.pid)) << "the guardian outlived the interrupted run";
  EXPECT_TRUE(fs::exists(cleaned)) << "the guardian took the run for dead, not dismissed";
}

INSTANTIATE_TEST_SUITE_P(Events, InterruptedProbe, testing::ValuesIn(kEventCases), CaseName());

}  // namespace
}  // namespace runner_windows_test
