// Windows test support: running the win32_probe helper, and looking at processes from
// outside.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "process/child_result.h"
#include "process/command.h"
#include "process/process_id.h"

namespace win32_probe {

using namespace std::chrono_literals;

// win32_probe with these steps (see unittest/helpers/windows/win32_probe.cpp).
process::Command command(std::vector<std::string> steps);

// One collected run, with its pid, how long it took, and how long collect took to return
// after the child had ended (the system's record of its exit time).
struct Run {
  process::ChildResult outcome;
  process::ProcessId pid = 0;
  std::chrono::milliseconds elapsed{};
  std::chrono::milliseconds after_end{};
};
Run run(const process::Command& command, std::chrono::milliseconds time_limit);

// Whether `pid` names a process that has not ended.
bool is_running(process::ProcessId pid);
// Polls `condition` until it holds (true) or `patience` has passed (false).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience = 3s);
// The pid from the probe's "background PID" line in `output`; 0 when there is none.
process::ProcessId background_pid(std::string_view output);
// Splits `text` at every `separator`, dropping the empty piece after a final one.
std::vector<std::string> split(std::string_view text, char separator);

// Ends a process when the scope ends: for what a test may leave behind when it fails.
class EndAtScopeEnd {
 public:
  explicit EndAtScopeEnd(process::ProcessId pid) : pid_(pid) {}
  ~EndAtScopeEnd();
  EndAtScopeEnd(const EndAtScopeEnd&) = delete;
  EndAtScopeEnd& operator=(const EndAtScopeEnd&) = delete;

 private:
  process::ProcessId pid_;
};

// Replaces this process's whole environment for the scope (SetEnvironmentStringsW), so that
// a test controls exactly what a child inherits, case variants of one name included.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::wstring>& entries);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::wstring> saved_;  // the entries as they were
};

}  // namespace win32_probe
