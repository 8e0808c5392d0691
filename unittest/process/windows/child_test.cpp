// process::Child on Windows against the win32_probe helper: how runs end (exit codes are
// the whole 32-bit value; the limit ends the job with code 1), what the child inherits,
// what comes back, and a spawn that fails.
#include "process/child.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/path_text.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "base/windows_error.h"
#include "unittest/process/windows/win32_probe_run.h"

namespace {

using namespace std::chrono_literals;
using win32_probe::eventually;

// ---- How a run ends ---------------------------------------------------------------

struct EndingCase {
  const char* name;
  std::vector<std::string> steps;
  std::int32_t exit_code;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const EndingCase& row, std::ostream* out) {
  *out << row.name;
}

class Ending : public testing::TestWithParam<EndingCase> {};

TEST_P(Ending, ExitCodeIsTheWholeSigned32BitValueAndNoSignal) {
  const win32_probe::Run run = win32_probe::run(win32_probe::command(GetParam().steps), 10s);
  EXPECT_EQ(run.outcome.exit_code, GetParam().exit_code);
  EXPECT_EQ(run.outcome.signal, std::nullopt);
  EXPECT_FALSE(run.outcome.reached_time_limit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ending,
    testing::Values(EndingCase{"exit_0", {"exit", "0"}, 0}, EndingCase{"exit_3", {"exit", "3"}, 3},
                    // past a byte: nothing is cut to 8 bits as on POSIX
                    EndingCase{"exit_256", {"exit", "256"}, 256},
                    // no steps: returns from wmain
                    EndingCase{"returns", {}, 0},
                    // the code an access violation ends with, given to ExitProcess
                    EndingCase{"exit_access_violation", {"exit", "0xC0000005"}, -1073741819},
                    // a real access violation, left unhandled
                    EndingCase{"crash", {"crash"}, -1073741819},
                    // all bits set reads -1, not 4294967295
                    EndingCase{"exit_all_bits", {"exit", "0xFFFFFFFF"}, -1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ChildTimeLimit, EndsTheJobWithCodeOneAndKeepsWhatItWrote) {
  const win32_probe::Run run =
      win32_probe::run(win32_probe::command({"out", "before", "sleep-forever"}), 1s);
  EXPECT_EQ(run.outcome.exit_code, 1);
  EXPECT_EQ(run.outcome.signal, std::nullopt);
  EXPECT_TRUE(run.outcome.reached_time_limit);
  EXPECT_EQ(run.outcome.standard_output.view(), "before");
  EXPECT_GE(run.elapsed, 1s);
  EXPECT_LT(run.elapsed, 2s);  // slack for Wine on a busy machine
  EXPECT_FALSE(win32_probe::is_running(run.pid));
}

TEST(ChildTimeLimit, EndsWhatTheChildStartedWithIt) {
  // Long enough for two process starts under Wine on a busy machine.
  constexpr auto limit = 2s;
  const win32_probe::Run run =
      win32_probe::run(win32_probe::command({"background", "30", "sleep-forever"}), limit);
  const process::ProcessId background =
      win32_probe::background_pid(run.outcome.standard_output.view());
  const win32_probe::EndAtScopeEnd guard(background);
  ASSERT_NE(background, 0U) << run.outcome.standard_output.view();
  EXPECT_TRUE(run.outcome.reached_time_limit);
  // It held both outputs: they closed with the job at once, no grace spent.
  EXPECT_LT(run.elapsed, limit + process::drain_grace);
  EXPECT_TRUE(eventually([&] { return !win32_probe::is_running(background); }));
}

TEST(ChildKillGroup, FromAnotherThreadEndsTheRunWithCodeOneNotAsLimit) {
  process::Child child(win32_probe::command({"sleep-forever"}));
  std::jthread killer([&child] {
    std::this_thread::sleep_for(100ms);
    child.kill_group();
  });
  const process::ChildResult outcome = child.collect(10s);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_FALSE(outcome.reached_time_limit);
}

// What it started goes with the job (see LeakSweep.ADestroyedChildHasEndedItsJobAlready).
TEST(ChildDestructor, EndsAnUncollectedChild) {
  process::ProcessId pid = 0;
  {
    process::Child child(win32_probe::command({"background-detached", "30", "sleep-forever"}));
    pid = child.pid();
    ASSERT_TRUE(eventually([&] { return win32_probe::is_running(pid); }));
  }
  EXPECT_FALSE(win32_probe::is_running(pid));
}

// A descendant still in the job holding the outputs: reading stops once the grace after
// the child's end is spent; what it is, the leak sweep says (leak_sweep_test.cpp).
TEST(ChildOutputs, HeldOpenByADescendantStopWithinTheGrace) {
  const win32_probe::Run run =
      win32_probe::run(win32_probe::command({"out", "start ", "background", "30"}), 10s);
  const win32_probe::EndAtScopeEnd guard(
      win32_probe::background_pid(run.outcome.standard_output.view()));
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_TRUE(run.outcome.standard_output.view().starts_with("start background "));
  // Counted from the child's exit: the grace, and not the background process's 30 s.
  EXPECT_GE(run.after_end, process::drain_grace - 50ms);
  EXPECT_LT(run.after_end, process::drain_grace + 1000ms);
}

// ---- Streams ------------------------------------------------------------------------

TEST(ChildStreams, AnInheritableHandleOfTheCallerIsNotInTheChild) {
  // Handles are inherited at the same value. A value past the few hundred handles a fresh
  // child has is valid there only if it was inherited, not by chance.
  const base::UniqueHandle first(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(first);
  std::vector<base::UniqueHandle> filler;
  for (int i = 0; i < 2000; ++i) {
    HANDLE copy = nullptr;
    ASSERT_NE(DuplicateHandle(GetCurrentProcess(), first.get(), GetCurrentProcess(), &copy, 0,
                              FALSE, DUPLICATE_SAME_ACCESS),
              0);
    filler.emplace_back(copy);
  }
  // Inheritable on purpose: only the handle list keeps it out of the child.
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  const base::UniqueHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const auto value = reinterpret_cast<std::uintptr_t>(event.get());
  ASSERT_GT(value, 0x1000U);
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  // Its own standard output is valid there: the step does see open handles.
  const win32_probe::Run run =
      win32_probe::run(win32_probe::command({"handle-valid", text, "handle-valid", "stdout"}), 5s);
  EXPECT_EQ(run.outcome.standard_output.view(), "invalid\nvalid\n") << text;
}

// ---- What the child starts with -------------------------------------------------------

// Whether two absolute directory names are the same, as Windows compares them: without
// regard to case, or to a trailing separator.
bool same_directory(std::string_view left, std::string_view right) {
  const auto trimmed = [](std::string_view text) {
    while (text.ends_with('\\')) text.remove_suffix(1);
    return base::widen(text);
  };
  const std::wstring l = trimmed(left);
  const std::wstring r = trimmed(right);
  return CompareStringOrdinal(l.data(), static_cast<int>(l.size()), r.data(),
                              static_cast<int>(r.size()), TRUE) == CSTR_EQUAL;
}

TEST(ChildStart, StartsInTheWorkingDirectoryGivenAndTheCallerStaysWhereItWas) {
  const std::filesystem::path caller = std::filesystem::current_path();
  const std::filesystem::path there = std::filesystem::temp_directory_path();
  process::Command command = win32_probe::command({"cwd"});
  command.working_directory = there;
  // A relative program path names a file seen from the caller's directory, not the child's.
  command.program = std::filesystem::relative(command.program, caller);
  const win32_probe::Run run = win32_probe::run(command, 5s);
  EXPECT_EQ(run.outcome.exit_code, 0);
  // As text: MinGW's std::filesystem::equivalent cannot tell (its stat has no file ids).
  EXPECT_TRUE(same_directory(run.outcome.standard_output.view(), base::path_text(there)))
      << run.outcome.standard_output.view() << " " << base::path_text(there);
  EXPECT_EQ(std::filesystem::current_path(), caller);
}

// A scratch directory, removed with what is in it when the scope ends.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& utf8_name)
      : path_(std::filesystem::temp_directory_path() / base::path_from_text(utf8_name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directory(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(ChildStart, AProgramWhosePathHoldsSpacesAndNonAsciiRuns) {
  // The path goes to the system as UTF-16 and on the command line quoted: neither the ANSI
  // code page nor a split at the space may touch it.
  const ScratchDirectory directory("fdi probe \xc3\xa9\xe6\x97\xa5 " +
                                   std::to_string(GetCurrentProcessId()));
  const std::filesystem::path program = directory.path() / L"win32 probe.exe";
  std::filesystem::copy_file(WIN32_PROBE, program);
  process::Command command = win32_probe::command({"args", "x"});
  command.program = program;
  const win32_probe::Run run = win32_probe::run(command, 5s);
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.standard_error.view();
  EXPECT_EQ(run.outcome.standard_output.view(), std::string_view("x\0\xffx\0", 5));
}

// ---- Spawn failures ---------------------------------------------------------------

struct SpawnFailureCase {
  const char* name;
  process::Command command;
  unsigned long error;  // the Win32 error code
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const SpawnFailureCase& row, std::ostream* out) {
  *out << row.name;
}

class SpawnFailure : public testing::TestWithParam<SpawnFailureCase> {};

TEST_P(SpawnFailure, ThrowsSystemErrorNamingCreateProcessAndTheProgram) {
  const process::Command& command = GetParam().command;
  try {
    process::Child child(command);
    FAIL() << "spawned pid " << child.pid();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(),
              std::error_code(static_cast<int>(GetParam().error), base::windows_category()))
        << error.what();
    const std::string program = base::path_text(std::filesystem::absolute(command.program));
    EXPECT_EQ(std::string(error.what()),
              "CreateProcessW " + program + ": " + base::windows_error_message(GetParam().error));
  }
}

process::Command in_directory(process::Command command, std::filesystem::path directory) {
  command.working_directory = std::move(directory);
  return command;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnFailure,
    testing::Values(
        // "The system cannot find the file specified." (Wine says "File not found.")
        SpawnFailureCase{
            "missing_program", {WIN32_PROBE ".missing.exe", {}, {}, {}}, ERROR_FILE_NOT_FOUND},
        SpawnFailureCase{"missing_directory_of_program",
                         {"Z:\\nonexistent\\directory\\vrel.exe", {}, {}, {}},
                         ERROR_PATH_NOT_FOUND},
        SpawnFailureCase{"missing_working_directory",
                         in_directory(win32_probe::command({}), "Z:\\nonexistent\\directory"),
                         ERROR_DIRECTORY}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Many at once ------------------------------------------------------------------------

TEST(ChildConcurrency, RunsFromSeveralThreadsKeepToThemselves) {
  constexpr int runs = 8;
  constexpr int threads = 4;
  // Every fourth run lives on until its limit; had its spawn inherited another run's pipe
  // ends, that run would be held open after its child's end until the grace ran out.
  const auto long_lived = [](int index) { return index % 4 == 0; };
  std::vector<win32_probe::Run> results(runs);
  std::atomic<int> next{0};
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (int i = next++; i < runs; i = next++) {
          const std::string n = std::to_string(i);
          results[static_cast<std::size_t>(i)] =
              long_lived(i)
                  ? win32_probe::run(win32_probe::command({"out", "long-" + n, "sleep-forever"}),
                                     3s)
                  : win32_probe::run(
                        win32_probe::command({"out", "out-" + n, "err", "err-" + n, "exit", n}),
                        10s);
        }
      });
    }
  }
  for (int i = 0; i < runs; ++i) {
    const win32_probe::Run& run = results[static_cast<std::size_t>(i)];
    const std::string n = std::to_string(i);
    SCOPED_TRACE("run " + n);
    if (long_lived(i)) {
      EXPECT_TRUE(run.outcome.reached_time_limit);
      EXPECT_EQ(run.outcome.standard_output.view(), "long-" + n);
    } else {
      EXPECT_EQ(run.outcome.exit_code, i);
      EXPECT_EQ(run.outcome.standard_output.view(), "out-" + n);
      EXPECT_EQ(run.outcome.standard_error.view(), "err-" + n);
      // From the child's exit, not from the start: starting a process under Wine on a busy
      // machine may itself take a second. A pipe end held elsewhere costs the whole grace.
      EXPECT_LT(run.after_end, process::drain_grace);
    }
  }
}

}  // namespace
