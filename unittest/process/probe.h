// Test support: running the child_probe helper, and looking at processes from outside.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "process/child_result.h"
#include "process/command.h"

namespace probe {

using namespace std::chrono_literals;

// child_probe with these steps (see unittest/helpers/child_probe.cpp).
process::Command command(std::vector<std::string> steps);

// One collected run, with its pid (also its group id) and how long it took.
struct Run {
  process::ChildResult outcome;
  pid_t pid = 0;
  std::chrono::milliseconds elapsed{};
};
Run run(const process::Command& command, std::chrono::milliseconds time_limit);

// Whether `pid` is a process that has not ended (a zombie has ended).
bool is_running(pid_t pid);
// Whether a process that has not ended belongs to process group `pgid`.
bool group_is_running(pid_t pgid);
// Whether a process that has not ended has this process as its parent.
bool has_running_child();
// Every child of this process, ended (a zombie) or not, from /proc/self/task/*/children.
std::vector<pid_t> children();
// Whether `pid` has ended and waits to be reaped.
bool is_zombie(pid_t pid);
// The processes whose environment holds `entry` (NAME=VALUE) as one whole entry.
std::vector<pid_t> processes_with_environment_entry(std::string_view entry);
// Polls `condition` until it holds (true) or `patience` has passed (false).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience = 3s);

// The pid from child_probe's "background PID" line in `output`; 0 when there is none.
pid_t background_pid(std::string_view output);
// Splits `text` at every `separator`, dropping the empty piece after a final one.
std::vector<std::string> split(std::string_view text, char separator);
// The descriptors this process has open.
std::vector<int> open_descriptors();

// SIGKILLs a process when the scope ends: for what a test lets escape on purpose.
class KillAtScopeEnd {
 public:
  explicit KillAtScopeEnd(pid_t pid) : pid_(pid) {}
  ~KillAtScopeEnd();
  KillAtScopeEnd(const KillAtScopeEnd&) = delete;
  KillAtScopeEnd& operator=(const KillAtScopeEnd&) = delete;

 private:
  pid_t pid_;
};

// Replaces `environ` for the scope, so a test controls exactly what a child inherits.
class ScopedEnviron {
 public:
  explicit ScopedEnviron(std::vector<std::string> entries);
  ~ScopedEnviron();
  ScopedEnviron(const ScopedEnviron&) = delete;
  ScopedEnviron& operator=(const ScopedEnviron&) = delete;

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
  char** saved_;
};

}  // namespace probe
