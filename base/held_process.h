// Linux: the one way the suite finds processes in /proc and signals them. A process is held
// by its pidfd before anything of it is read or signalled, so that a pid reused meanwhile
// names the held process or none, never a stranger. Used by the one sweep that kills
// processes (process_sweep.h) and by the rules of its users, the leak sweep (process/) and
// the guardian (leftovers/).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace base {

// The kernel caps a process's arguments and environment together at a quarter of its stack
// limit (2 MiB with the usual 8 MiB): this covers stack limits up to 32 MiB.
inline constexpr std::size_t kProcReadLimit = std::size_t{8} << 20;

// The file at `path` (under /proc), whole up to `limit` bytes; nothing when it cannot be
// opened or read (the process has gone, or is not ours to read).
std::optional<std::string> read_proc_file(const std::string& path,
                                          std::size_t limit = kProcReadLimit);

// The numbered entries of a /proc directory: the pids in "/proc", the thread ids in
// "/proc/PID/task". Empty when it cannot be read.
std::vector<pid_t> numbered_entries(const std::string& directory);

// Whether the NUL-separated `environment` (as /proc/PID/environ gives it) holds `entry`
// ("NAME=VALUE") as one whole entry.
bool holds_entry(std::string_view environment, std::string_view entry);

// How far a process is from its end. A process with a SIGKILL pending is ending: whoever sent
// it owns its end (and any report of it), though it has not reached exit() yet.
enum class ProcessLife { running, ending, ended };

// Its group and life, from /proc/PID/stat. What cannot be read has ended.
struct ProcessStat {
  pid_t group = 0;  // 0 when unreadable
  ProcessLife life = ProcessLife::ended;
};
ProcessStat parse_process_stat(std::string_view stat);
// Whether /proc/PID/status text shows a SIGKILL pending (SigPnd or ShdPnd).
bool kill_pending(std::string_view status);

// A process of this user's, held by the pidfd that names it for as long as this object lives.
class HeldProcess {
 public:
  // Nothing when `pid` has gone or is another user's.
  static std::optional<HeldProcess> hold(pid_t pid);

  pid_t pid() const noexcept { return pid_; }
  int pidfd() const noexcept { return pidfd_.get(); }
  // As read right after it was held.
  const ProcessStat& stat() const noexcept { return stat_; }
  // /proc/PID/NAME, bounded as read_proc_file.
  std::optional<std::string> read(std::string_view name) const;
  // Whether its environment holds `entry` whole; false when it cannot be read.
  bool environment_holds(std::string_view entry) const;
  // SIGKILL through the pidfd; false when it has been reaped meanwhile.
  bool kill() const noexcept;

 private:
  HeldProcess(pid_t pid, UniqueFd pidfd) noexcept;

  pid_t pid_ = 0;
  UniqueFd pidfd_;
  ProcessStat stat_;
};

// Waits until every process named by `pidfds` has ended or `until` has passed; whether they
// all ended. An ended process need not be reaped: its pidfd tells of its exit.
bool wait_until_ended(std::span<const int> pidfds, std::chrono::steady_clock::time_point until);

}  // namespace base
