#include "process/leak_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/pidfd.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "process/live_leaders.h"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the rescans of a leak that keeps forking new processes.
constexpr int max_scans = 16;
// How long a killed process may take to end before its reap is left to a later sweep.
constexpr std::chrono::milliseconds end_patience{2000};

// A process sent SIGKILL, with the pidfd that tells when it has ended.
struct Killed {
  LeakedProcess process;
  pid_t group = 0;  // 0 when unreadable
  base::UniqueFd pidfd;
};

struct CloseDirectory {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// The whole file, or nothing when it cannot be opened or read (the process has gone, or
// is not ours to read).
std::optional<std::string> read_file(const std::string& path) {
  const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) return contents;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    contents.append(buffer, static_cast<std::size_t>(count));
  }
}

// Whether the NUL-separated `environment` holds `entry` as one whole entry.
bool holds_entry(std::string_view environment, std::string_view entry) {
  while (!environment.empty()) {
    const auto end = environment.find('\0');
    if (environment.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  return false;
}

// The pid a /proc entry names, or nothing for the entries that are not processes.
std::optional<pid_t> pid_named(std::string_view name) {
  if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(std::string(name)));
}

// The process group from "PID (COMMAND) STATE PPID PGRP ..."; COMMAND may hold anything.
pid_t group_in_stat(std::string_view stat) {
  const auto after_command = stat.rfind(')');
  if (after_command == std::string_view::npos) return 0;
  std::istringstream fields{std::string(stat.substr(after_command + 1))};
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
  return (fields >> state >> parent >> group) ? group : 0;
}

bool already_killed(const std::vector<Killed>& killed, pid_t pid) {
  return std::any_of(killed.begin(), killed.end(),
                     [pid](const Killed& k) { return k.process.pid == pid; });
}

// What a scan kills: the processes whose environment holds `entry`, and those still in
// `run_group` (0: none), whose kill by the group takes effect only in its own time: they
// are killed again, so that they are waited for and reaped here.
struct Target {
  std::string entry;
  pid_t run_group = 0;
};

// Kills `pid` if it is this user's and a target. The pidfd is opened before the process is
// read: if the pid has been reused by then, the signal goes to the process that was read
// or to none, never to a stranger.
std::optional<Killed> kill_if_target(pid_t pid, const Target& target) {
  const std::string directory = "/proc/" + std::to_string(pid);
  struct stat owner {};
  if (::stat(directory.c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) return std::nullopt;
  base::UniqueFd pidfd = base::pidfd_open(pid);
  if (!pidfd) return std::nullopt;
  Killed killed{{pid, {}}, 0, std::move(pidfd)};
  killed.group = group_in_stat(read_file(directory + "/stat").value_or(""));
  if (target.run_group == 0 || killed.group != target.run_group) {
    const std::optional<std::string> environment = read_file(directory + "/environ");
    if (!environment || !holds_entry(*environment, target.entry)) return std::nullopt;
  }
  std::string name = read_file(directory + "/comm").value_or("");
  if (name.ends_with('\n')) name.pop_back();
  killed.process.name = std::move(name);
  if (base::pidfd_send_signal(killed.pidfd.get(), SIGKILL) != 0) {
    return std::nullopt;  // it has been reaped meanwhile
  }
  return killed;
}

// The pids listed in /proc/PID/task/*/children: the children of each of its threads.
void append_children(pid_t pid, std::vector<pid_t>& pids) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  const std::unique_ptr<DIR, CloseDirectory> directory(::opendir(tasks.c_str()));
  if (!directory) return;  // it has ended meanwhile
  while (const dirent* task = ::readdir(directory.get())) {
    if (!pid_named(task->d_name)) continue;
    std::istringstream children(read_file(tasks + "/" + task->d_name + "/children").value_or(""));
    for (pid_t child = 0; children >> child;) pids.push_back(child);
  }
}

// The caller's descendants. With the caller as child subreaper, every process a run left
// behind is one of them, so a sweep reads these few rather than every process on the
// machine.
std::vector<pid_t> descendants() {
  std::vector<pid_t> found;
  append_children(::getpid(), found);
  for (std::size_t next = 0; next < found.size(); ++next) append_children(found[next], found);
  return found;
}

// One pass over the descendants: kills the targets not killed yet. Returns whether it
// found any.
bool scan_once(const Target& target, std::vector<Killed>& killed) {
  bool found = false;
  for (const pid_t pid : descendants()) {
    if (already_killed(killed, pid)) continue;
    if (std::optional<Killed> one = kill_if_target(pid, target)) {
      killed.push_back(std::move(*one));
      found = true;
    }
  }
  return found;
}

std::vector<Killed> kill_targets(const EnvironmentVariable& marker, pid_t run_group) {
  const Target target{marker.name + "=" + marker.value, run_group};
  std::vector<Killed> killed;
  for (int scan = 0; scan < max_scans && scan_once(target, killed); ++scan) {
  }
  return killed;
}

// Waits until every killed process has ended or the patience is spent.
void wait_until_ended(const std::vector<Killed>& killed) {
  const Clock::time_point until = Clock::now() + end_patience;
  std::vector<pollfd> watched;
  for (const Killed& k : killed) watched.push_back({k.pidfd.get(), POLLIN, 0});
  while (!watched.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    for (pollfd& p : watched) p.revents = 0;
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return;  // only a reap deferred: nothing is lost
    std::erase_if(watched, [](const pollfd& p) { return p.revents != 0; });
  }
}

// The killed processes, less those still in `spared_group` (0: none spared).
std::vector<LeakedProcess> processes_of(std::vector<Killed>& killed, pid_t spared_group) {
  std::vector<LeakedProcess> processes;
  processes.reserve(killed.size());
  for (Killed& k : killed) {
    if (spared_group == 0 || k.group != spared_group) processes.push_back(std::move(k.process));
  }
  return processes;
}

}  // namespace

std::vector<LeakedProcess> kill_marked_processes(const EnvironmentVariable& marker) {
  std::vector<Killed> killed = kill_targets(marker, 0);
  return processes_of(killed, 0);
}

std::vector<LeakedProcess> end_leaked_processes(const EnvironmentVariable& marker,
                                                pid_t run_group) {
  std::vector<Killed> killed = kill_targets(marker, run_group);
  wait_until_ended(killed);
  // A killed process whose parent was killed too is handed here only when that parent
  // ends, which the wait above has seen.
  static_cast<void>(reap_ended_orphans());
  return processes_of(killed, run_group);
}

}  // namespace process
