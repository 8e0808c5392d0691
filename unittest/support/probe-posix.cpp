// The probe helper on Linux: runs timed from outside, processes looked at through /proc.
#include "unittest/support/probe.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/held_process.h"
#include "base/pidfd.h"
#include "base/process_tree.h"
#include "process/child.h"

namespace probe {
namespace {

// The fields of a stat line that the checks below compare; status_of returns one only when all
// three were read.
struct ProcessStatus {
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
};

// State, parent and group from /proc/PID/stat; empty when there is no such process.
std::optional<ProcessStatus> status_of(const std::filesystem::path& proc_entry) {
  std::ifstream file(proc_entry / "stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // "PID (COMMAND) STATE PPID PGRP ...": COMMAND may hold spaces and parentheses.
  const auto after_command = line.rfind(')');
  // Searching from the end finds the parenthesis that closes the name: in "42 (a) b) S 1 42" the
  // fields after it are S, 1 and 42.
  if (after_command == std::string::npos) return std::nullopt;
  ProcessStatus status;
  std::istringstream fields(line.substr(after_command + 1));
  if (!(fields >> status.state >> status.parent >> status.group)) return std::nullopt;
  return status;
}

// Stops at the first live match. A process that vanishes between the listing and the read has no
// status and is passed over, as are zombies (Z) and dead entries (X). If /proc cannot be opened
// the range is empty and the answer is false.
bool any_running(const std::function<bool(const ProcessStatus&)>& matches) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    // Only the entries named by digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto status = status_of(entry.path());
    if (status && status->state != 'Z' && status->state != 'X' && matches(*status)) return true;
  }
  return false;
}

}  // namespace

// Two clocks readings matter here: when the child ended, taken by a thread on the pidfd, and when
// collect returned. Their difference shows how long collect went on after the end.
Run run(const process::Command& command, std::chrono::milliseconds time_limit,
        std::chrono::milliseconds stop_grace) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  process::Child child(command);
  Run result;
  result.pid = child.pid();
  // Held while the child is unreaped, so it names the child; readable once it has ended.
  const base::UniqueFd pidfd = base::pidfd_open(child.pid());
  Clock::time_point ended = start;
  // collect occupies this thread, so another one notes the end. Its wait is bounded at 30 s past
  // the time limit, which keeps the join below from hanging.
  std::thread end_watch([&] {
    const int fds[] = {pidfd.get()};
    if (pidfd.get() >= 0) static_cast<void>(base::wait_until_ended(fds, start + time_limit + 30s));
    ended = Clock::now();
  });
  result.outcome = child.collect(time_limit, stop_grace);
  const Clock::time_point returned = Clock::now();
  // `ended` is written by the watching thread, so it may be read only after the join.
  end_watch.join();
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(returned - start);
  // The watch may see the end late on a loaded machine, which only shortens this.
  result.after_end = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(returned - ended, Clock::duration::zero()));
  return result;
}

bool is_running(pid_t pid) {
  const auto status = status_of("/proc/" + std::to_string(pid));
  return status && status->state != 'Z' && status->state != 'X';
}

// Counts every live child of the calling process, not just those of this run, so another child
// still running makes the answer false.
bool run_is_gone(pid_t pid) {
  return !group_is_running(pid) && !has_running_child();
}

bool group_is_running(pid_t pgid) {
  return any_running([pgid](const ProcessStatus& status) { return status.group == pgid; });
}

bool has_running_child() {
  const pid_t self = ::getpid();
  return any_running([self](const ProcessStatus& status) { return status.parent == self; });
}

std::vector<pid_t> children() {
  return base::children_of(::getpid());
}

bool is_zombie(pid_t pid) {
  const auto status = status_of("/proc/" + std::to_string(pid));
  return status && status->state == 'Z';
}

// Compares whole entries, so A=1 does not match A=12. /proc/PID/environ shows the environment a
// process was started with, not its later changes. A file that cannot be read yields no entries,
// and the process is skipped.
std::vector<pid_t> processes_with_environment_entry(std::string_view entry) {
  std::vector<pid_t> pids;
  std::error_code ignored;
  for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(process.path() / "environ", std::ios::binary);
    std::string environment_entry;
    while (std::getline(file, environment_entry, '\0')) {
      if (environment_entry == entry) {
        pids.push_back(std::stoi(name));
        break;
      }
    }
  }
  return pids;
}

// The listing itself holds a descriptor open on the directory, so that one is in the result too.
// The order is the directory's, not sorted.
std::vector<int> open_descriptors() {
  std::vector<int> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    descriptors.push_back(std::stoi(entry.path().filename().string()));
  }
  return descriptors;
}

KillAtScopeEnd::~KillAtScopeEnd() {
  // kill with 0 would signal the caller's own group, and with -1 nearly every process, so only a
  // positive pid is used.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

ScopedEnviron::ScopedEnviron(std::vector<std::string> entries)
    : entries_(std::move(entries)), saved_(environ) {
  // The pointers lead into the strings of entries_, which must stay unchanged while environ uses
  // them; the null added after them ends the list.
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
  environ = pointers_.data();
}

ScopedEnviron::~ScopedEnviron() {
  // Runs before the members are destroyed, so environ never points at freed strings.
  environ = saved_;
}

}  // namespace probe
