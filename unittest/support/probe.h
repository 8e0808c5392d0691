// Test support on both platforms: running the child_probe helper, and looking at processes
// from outside. What both platforms have is defined in probe.cpp and, where the calls
// differ, in probe-posix.cpp and probe-win32.cpp; the few things only one platform has are
// declared at the end and defined only in that platform's file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "process/child.h"
#include "process/child_result.h"
#include "process/command.h"
#include "process/process_id.h"
#include "unittest/support/eventually.h"

namespace probe {

using namespace std::chrono_literals;

// child_probe with these steps (see unittest/support/child_probe.h).
process::Command command(std::vector<std::string> steps);

// `command` run in `directory`.
process::Command in_directory(process::Command command, std::filesystem::path directory);

// One collected run, with its pid (on Linux also its group id) and how long it took.
struct Run {
  process::ChildResult outcome;
  process::ProcessId pid = 0;
  std::chrono::milliseconds elapsed{};
  // How long collect took to return after the child had ended: Windows records when a
  // process exited; Linux watches the child's pidfd from a thread of its own.
  std::chrono::milliseconds after_end{};
};
Run run(const process::Command& command, std::chrono::milliseconds time_limit,
        std::chrono::milliseconds stop_grace = process::default_stop_grace);

// Whether `pid` is a process that has not ended (a zombie has ended).
bool is_running(process::ProcessId pid);
// Whether nothing of the run led by `pid` is left: on Linux no live process in its group and
// no live child of this process; on Windows the process itself has ended.
bool run_is_gone(process::ProcessId pid);
using test_support::eventually;

// The pid from child_probe's "background PID" line in `output`; 0 when there is none.
process::ProcessId background_pid(std::string_view output);
// Splits `text` at every `separator`, dropping the empty piece after a final one.
std::vector<std::string> split(std::string_view text, char separator);

// Ends a process when the scope ends (0: none): for what a test lets escape on purpose, or
// may leave behind when it fails.
class KillAtScopeEnd {
 public:
  explicit KillAtScopeEnd(process::ProcessId pid) : pid_(pid) {}
  ~KillAtScopeEnd();
  KillAtScopeEnd(const KillAtScopeEnd&) = delete;
  KillAtScopeEnd& operator=(const KillAtScopeEnd&) = delete;

 private:
  process::ProcessId pid_;
};

// Replaces this process's whole environment for the scope (NAME=VALUE entries in UTF-8), so
// that a test controls exactly what a child inherits: on Linux a name twice, on Windows
// case variants of one name and the "=C:" entries.
class ScopedEnviron {
 public:
  explicit ScopedEnviron(std::vector<std::string> entries);
  ~ScopedEnviron();
  ScopedEnviron(const ScopedEnviron&) = delete;
  ScopedEnviron& operator=(const ScopedEnviron&) = delete;

 private:
  std::vector<std::string> entries_;  // Linux: what environ points into
  std::vector<char*> pointers_;
  char** saved_ = nullptr;
  std::vector<std::string> saved_entries_;  // Windows: the entries as they were
};

// ---- Linux only (from /proc; probe-posix.cpp) ------------------------------------------

// Whether a process that has not ended belongs to process group `pgid`.
bool group_is_running(process::ProcessId pgid);
// Whether a process that has not ended has this process as its parent.
bool has_running_child();
// Every child of this process, ended (a zombie) or not, from /proc/self/task/*/children.
std::vector<process::ProcessId> children();
// Whether `pid` has ended and waits to be reaped.
bool is_zombie(process::ProcessId pid);
// The processes whose environment holds `entry` (NAME=VALUE) as one whole entry.
std::vector<process::ProcessId> processes_with_environment_entry(std::string_view entry);
// The descriptors this process has open.
std::vector<int> open_descriptors();

}  // namespace probe
