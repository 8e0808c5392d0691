// The child-process contract's expectations on Windows: CreateProcessW's errors, exit codes
// as the whole signed 32-bit value, the job ended with exit code 1.
#include "unittest/process/child_expectations.h"

#include <windows.h>

#include <filesystem>

#include "base/path_text.h"
#include "base/wide_text.h"
#include "base/windows_error.h"
#include "unittest/support/probe.h"

namespace child_expectations {

using namespace std::chrono_literals;

namespace {

// The message names the call and the program, with the system's own text (Wine's may
// differ from Windows's: "File not found." for ERROR_FILE_NOT_FOUND).
SpawnFailureCase failure(const char* name, process::Command command, DWORD error) {
  const std::string program = base::path_text(std::filesystem::absolute(command.program));
  return {name, std::move(command),
          std::error_code(static_cast<int>(error), base::windows_category()),
          "CreateProcessW " + program + ": " + base::windows_error_message(error)};
}

}  // namespace

std::vector<SpawnFailureCase> spawn_failures() {
  return {
      failure("missing_program", {CHILD_PROBE ".missing.exe", {}, {}, {}}, ERROR_FILE_NOT_FOUND),
      failure("missing_directory_of_program", {"Z:\\nonexistent\\directory\\vrel.exe", {}, {}, {}},
              ERROR_PATH_NOT_FOUND),
      failure("missing_working_directory",
              probe::in_directory(probe::command({}), "Z:\\nonexistent\\directory"),
              ERROR_DIRECTORY)};
}

std::string held_resources() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) == 0) return "unknown";
  return std::to_string(count) + " handles";
}

std::vector<EndingCase> platform_endings() {
  return {// past a byte: nothing is cut to 8 bits as on POSIX
          EndingCase{"exit_256", {"exit", "256"}, {256, std::nullopt}},
          // the code an access violation ends with, given to ExitProcess
          EndingCase{"exit_access_violation", {"exit", "0xC0000005"}, {-1073741819, std::nullopt}},
          // a real access violation, left unhandled
          EndingCase{"crash", {"crash"}, {-1073741819, std::nullopt}},
          // all bits set reads -1, not 4294967295
          EndingCase{"exit_all_bits", {"exit", "0xFFFFFFFF"}, {-1, std::nullopt}}};
}

const Ending killed{1, std::nullopt};
const Ending stopped{1, std::nullopt};
const std::chrono::milliseconds short_limit = 1s;
// Fewer than on Linux: each start under Wine costs far more.
const Concurrency concurrency{.runs = 8, .threads = 4, .long_limit = 3s};
// Past the mebibyte where a capture moves into reserved memory, and quick under Wine.
const std::size_t flood_mebibytes = 8;

std::filesystem::path another_directory() {
  return std::filesystem::temp_directory_path();
}

// As Windows compares directory names: without regard to case, or to a trailing separator.
// As text: MinGW's std::filesystem::equivalent cannot tell (its stat has no file ids).
bool names_directory(std::string_view reported, const std::filesystem::path& directory) {
  const auto trimmed = [](std::string_view text) {
    while (text.ends_with('\\')) text.remove_suffix(1);
    return base::widen(text);
  };
  const std::wstring l = trimmed(reported);
  const std::wstring r = trimmed(base::path_text(directory));
  return CompareStringOrdinal(l.data(), static_cast<int>(l.size()), r.data(),
                              static_cast<int>(r.size()), TRUE) == CSTR_EQUAL;
}

std::vector<BackgroundCase> background_cases() {
  // In the job the descendant holds both outputs. At the limit they close with the job at
  // once; after the child's exit reading stops once the grace is spent, and the descendant
  // lives on until the leak sweep ends it (leak_sweep_test.cpp). Limits long enough for two
  // process starts under Wine on a busy machine.
  return {
      BackgroundCase{"in_job_child_exits", {"background", "30"}, 10s, false, true, true},
      BackgroundCase{
          "in_job_child_at_limit", {"background", "30", "sleep-forever"}, 2s, true, false, false}};
}

}  // namespace child_expectations
