// The probe helper on Windows: runs timed against the system's record of the exit, processes
// opened by pid.
#include "unittest/support/probe.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <stdexcept>

#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "process/child.h"

namespace probe {
namespace {

std::vector<std::string> current_entries() {
  const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(
      GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
  std::vector<std::string> entries;
  // The block is a run of NUL-terminated strings closed by an empty one: in "A=1\0B=2\0\0" each
  // step passes one string and its NUL, and the second NUL in a row ends the loop.
  for (const wchar_t* entry = strings.get(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(base::narrow(entry));
  }
  return entries;
}

// Replaces the whole environment. SetEnvironmentStringsW refuses an entry that starts
// with '=' (under Wine at least): those, the per-drive directories, are set one by one
// afterwards.
void replace_environment(const std::vector<std::string>& utf8_entries) {
  // All entries are converted before anything is replaced, so an exception there leaves the
  // environment as it was.
  std::vector<std::wstring> entries;
  for (const std::string& entry : utf8_entries) entries.push_back(base::widen(entry));
  std::wstring block;
  for (const std::wstring& entry : entries) {
    if (!entry.starts_with(L'=')) block += entry + L'\0';
  }
  // A block with no entries still needs two NULs; one comes from here and one from the next line.
  if (block.empty()) block += L'\0';
  block += L'\0';
  if (SetEnvironmentStringsW(block.data()) == 0) {
    throw std::runtime_error("SetEnvironmentStringsW failed");
  }
  for (const std::wstring& entry : entries) {
    if (!entry.starts_with(L'=')) continue;
    // The search starts past the leading '=', which belongs to the name: "=C:=C:\dir" gives the
    // name "=C:" and the value "C:\dir".
    const std::size_t equals = entry.find(L'=', 1);
    if (SetEnvironmentVariableW(entry.substr(0, equals).c_str(),
                                entry.substr(equals + 1).c_str()) == 0) {
      throw std::runtime_error("SetEnvironmentVariableW failed");
    }
  }
}

// A FILETIME's count of 100 ns ticks, signed so that differences may be negative.
long long ticks(const FILETIME& time) {
  // The high half is widened before the shift, so no bits are lost: high 1 and low 5 give
  // 4294967301.
  return static_cast<long long>((std::uint64_t{time.dwHighDateTime} << 32U) | time.dwLowDateTime);
}

}  // namespace

Run run(const process::Command& command, std::chrono::milliseconds time_limit,
        std::chrono::milliseconds stop_grace) {
  const auto start = std::chrono::steady_clock::now();
  process::Child child(command);
  Run result;
  result.pid = child.pid();
  // Opened before collect, because a held handle keeps the process's exit time readable after it
  // has ended.
  const base::UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, result.pid));
  result.outcome = child.collect(time_limit, stop_grace);
  FILETIME returned{};
  // Taken right after collect, and from the system clock, since the exit time it is compared with
  // is on that scale; the steady clock serves only for `elapsed`.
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
  // A millisecond is 10,000 ticks, so a difference of 250,000 ticks gives 25 ms.
  result.after_end = std::chrono::milliseconds((ticks(returned) - ticks(exited)) / 10'000);
  return result;
}

bool is_running(process::ProcessId pid) {
  const base::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  // An ended process can still be opened while someone holds a handle to it, so opening is not
  // enough. The zero wait returns at once, and a timeout means it has not ended.
  return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Looks at this one process; its descendants are not checked.
bool run_is_gone(process::ProcessId pid) {
  return !is_running(pid);
}

KillAtScopeEnd::~KillAtScopeEnd() {
  // Pid 0 means there is nothing to end.
  if (pid_ == 0) return;
  const base::UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid_));
  if (process) TerminateProcess(process.get(), 1);
}

// The initializer saves the current entries before the body replaces them; the destructor puts
// back that copy.
ScopedEnviron::ScopedEnviron(std::vector<std::string> entries) : saved_entries_(current_entries()) {
  replace_environment(entries);
}

ScopedEnviron::~ScopedEnviron() {
  try {
    replace_environment(saved_entries_);
  } catch (const std::exception&) {
    // Only the later tests' inherited environment differs.
  }
}

}  // namespace probe
