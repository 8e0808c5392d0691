/*
 * Builds commands for the probe, runs them and measures how promptly each run is collected.
 * Command steps go into a process::Command, run spawns and collects it, and background_pid and
 * split take the captured output apart. The checks on other processes go by pid alone, opening a
 * short-lived handle each time. The environment is state shared by the whole process:
 * ScopedEnvironment swaps it on entry and puts the saved entries back on exit, so overlapping
 * scopes must nest.
 */
#include "unittest/process/windows/win32_probe_run.h"

#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/unique_handle.h"
#include "process/child.h"

namespace win32_probe {
namespace {

std::vector<std::wstring> current_entries() {
  const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(
      GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
  std::vector<std::wstring> entries;
  // The block is a run of terminated strings closed by an empty one; the extra 1 steps over each
  // terminator.
  for (const wchar_t* entry = strings.get(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.emplace_back(entry);
  }
  return entries;
}

// Replaces the whole environment. SetEnvironmentStringsW refuses an entry that starts
// with '=' (under Wine at least): those, the per-drive directories, are set one by one
// afterwards.
void replace_environment(const std::vector<std::wstring>& entries) {
  std::wstring block;
  for (const std::wstring& entry : entries) {
    if (!entry.starts_with(L'=')) block += entry + L'\0';
  }
  // With no ordinary entries, the block still needs two terminators: an empty string and the end.
  if (block.empty()) block += L'\0';
  block += L'\0';
  if (SetEnvironmentStringsW(block.data()) == 0) {
    throw std::runtime_error("SetEnvironmentStringsW failed");
  }
  for (const std::wstring& entry : entries) {
    if (!entry.starts_with(L'=')) continue;
    // Searching from 1 skips the leading '=': "=C:=C:\old" splits at index 3 into "=C:" and
    // "C:\old".
    const std::size_t equals = entry.find(L'=', 1);
    if (SetEnvironmentVariableW(entry.substr(0, equals).c_str(),
                                entry.substr(equals + 1).c_str()) == 0) {
      throw std::runtime_error("SetEnvironmentVariableW failed");
    }
  }
}

// A FILETIME's count of 100 ns ticks, signed so that differences may be negative.
long long ticks(const FILETIME& time) {
  return static_cast<long long>((std::uint64_t{time.dwHighDateTime} << 32U) | time.dwLowDateTime);
}

}  // namespace

process::Command command(std::vector<std::string> steps) {
  process::Command result;
  result.program = WIN32_PROBE;
  result.arguments = std::move(steps);
  return result;
}

Run run(const process::Command& command, std::chrono::milliseconds time_limit) {
  const auto start = std::chrono::steady_clock::now();
  process::Child child(command);
  Run result;
  result.pid = child.pid();
  // Opened before collecting, since an open handle keeps the exit time readable once the child has
  // ended.
  const base::UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, result.pid));
  result.outcome = child.collect(time_limit);
  // Read straight after collect, and from the system clock, because exit times are recorded in it;
  // the steady clock serves only for elapsed.
  FILETIME returned{};
  GetSystemTimePreciseAsFileTime(&returned);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!process || GetProcessTimes(process.get(), &created, &exited, &kernel, &user) == 0) {
    throw std::runtime_error("GetProcessTimes failed");
  }
  // 10,000 ticks make a millisecond, and the division truncates: 25,000 ticks give 2 ms.
  result.after_end = std::chrono::milliseconds((ticks(returned) - ticks(exited)) / 10'000);
  return result;
}

bool is_running(process::ProcessId pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  // A zero wait only polls: a process handle is signalled once the process has ended, so a timeout
  // means it still runs.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  // The condition is tested before the clock, so it is evaluated at least once even with no
  // patience.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

process::ProcessId background_pid(std::string_view output) {
  constexpr std::string_view marker = "background ";
  const auto at = output.find(marker);
  if (at == std::string_view::npos) return 0;
  const char* first = output.data() + at + marker.size();
  process::ProcessId pid = 0;
  // Parsing stops at the first non-digit, and pid stays 0 when no number follows the marker.
  std::from_chars(first, output.data() + output.size(), pid);
  return pid;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    // Empty pieces between separators are kept: with ',' as separator, "a,,b," gives "a", "" and
    // "b".
    const auto end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

EndAtScopeEnd::~EndAtScopeEnd() {
  // 0 is what background_pid returns when it finds nothing, so such a guard does nothing.
  if (pid_ == 0) return;
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid_);
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  CloseHandle(process);
}

ScopedEnvironment::ScopedEnvironment(const std::vector<std::wstring>& entries)
    : saved_(current_entries()) {
  replace_environment(entries);
}

ScopedEnvironment::~ScopedEnvironment() {
  // An exception leaving a destructor would terminate the whole test program.
  try {
    replace_environment(saved_);
  } catch (const std::exception&) {
    // Only the later tests' inherited environment differs.
  }
}

}  // namespace win32_probe
