/*
 * Reads process state from /proc and ties it to a pidfd, so that signals and waits concern the
 * process that was opened. Text helpers parse the stat, status and environ contents without
 * touching the system, and HeldProcess::hold combines them into a ProcessStat taken once. Later
 * reads go through the pid again, while kill goes through the pidfd. The wait at the end takes
 * bare pidfds, so it works for processes gathered from many holders.
 */
#include "base/held_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <sstream>
#include <utility>

#include "base/pidfd.h"

namespace base {
namespace {

struct CloseDirectory {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

std::string directory_of(pid_t pid) {
  return "/proc/" + std::to_string(pid);
}

}  // namespace

std::optional<std::string> read_proc_file(const std::string& path, std::size_t limit) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string contents;
  std::array<char, 4096> buffer{};
  // Reads until end of file, because /proc files commonly report a size of zero. Reaching the
  // limit returns the part read so far, with no sign that it was cut.
  while (contents.size() < limit) {
    const std::size_t wanted = std::min(buffer.size(), limit - contents.size());
    const ssize_t count = ::read(file.get(), buffer.data(), wanted);
    if (count == 0) break;
    if (count < 0) {
      // A signal interrupted the read before it gave any bytes, so it is tried again; another
      // error discards what was gathered.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    contents.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return contents;
}

std::vector<pid_t> numbered_entries(const std::string& directory) {
  std::vector<pid_t> pids;
  const std::unique_ptr<DIR, CloseDirectory> listing(::opendir(directory.c_str()));
  if (!listing) return pids;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    // Skips ".", ".." and named entries such as "self", which would make stol throw.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    pids.push_back(static_cast<pid_t>(std::stol(std::string(name))));
  }
  return pids;
}

bool holds_entry(std::string_view environment, std::string_view entry) {
  while (!environment.empty()) {
    const auto end = environment.find('\0');
    // Compares whole entries: in "A=10\0B=2\0", "A=1" is not found but "B=2" is. With no further
    // NUL, end is npos and substr takes the rest.
    if (environment.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  return false;
}

// "PID (COMMAND) STATE PPID PGRP SESSION TTY TPGID FLAGS ...": COMMAND may hold anything.
ProcessStat parse_process_stat(std::string_view stat) {
  constexpr unsigned long exiting = 0x4;  // PF_EXITING: past exit(), its reap still to come
  // The last parenthesis is the one that closes COMMAND, since the command may itself contain
  // some. From "7 (a) b) S 1 5 ..." the fields start at S, giving group 5.
  const auto after_command = stat.rfind(')');
  if (after_command == std::string_view::npos) return {};  // it has gone
  std::istringstream fields{std::string(stat.substr(after_command + 1))};
  char state = 0;
  long skipped = 0;
  ProcessStat parsed;
  unsigned long flags = 0;
  if (!(fields >> state >> skipped >> parsed.group)) return {};
  // The three skips pass SESSION, TTY and TPGID to reach FLAGS. A zombie still has a readable
  // group, so that is kept while its life is ended.
  if (!(fields >> skipped >> skipped >> skipped >> flags) || state == 'Z' || state == 'X') {
    return {parsed.group, ProcessLife::ended};
  }
  parsed.life = (flags & exiting) != 0 ? ProcessLife::ending : ProcessLife::running;
  return parsed;
}

bool kill_pending(std::string_view status) {
  // Signal N is bit N-1 of the mask, so SIGKILL (9) is bit 8, hexadecimal 100.
  constexpr unsigned long long kill_bit = 1ULL << (SIGKILL - 1);
  for (std::string_view rest = status; !rest.empty();) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    // The extra one drops the newline; min keeps a last line without one from running past the
    // end.
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (!line.starts_with("SigPnd:") && !line.starts_with("ShdPnd:")) continue;
    // Both labels are seven characters long, and the extraction skips the blank before the
    // hexadecimal digits.
    std::istringstream mask{std::string(line.substr(7))};
    unsigned long long pending = 0;
    if (mask >> std::hex >> pending && (pending & kill_bit) != 0) return true;
  }
  return false;
}

HeldProcess::HeldProcess(pid_t pid, UniqueFd pidfd) noexcept
    : pid_(pid), pidfd_(std::move(pidfd)) {}

// The pidfd is opened before anything is read: should the pid be reused by then, what is
// read is the newcomer's, but a signal through the pidfd reaches the process held or none.
std::optional<HeldProcess> HeldProcess::hold(pid_t pid) {
  UniqueFd pidfd = pidfd_open(pid);
  if (!pidfd) return std::nullopt;
  struct stat owner {};
  // The owner of the /proc directory stands for the owner of the process; a failed stat means it
  // has gone.
  if (::stat(directory_of(pid).c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  HeldProcess held(pid, std::move(pidfd));
  // An unreadable stat becomes an empty text, which parses as ended with group 0.
  held.stat_ = parse_process_stat(held.read("stat").value_or(""));
  // Killed but not yet past exit() (under load, or another's kill just sent): ending.
  if (held.stat_.life == ProcessLife::running && kill_pending(held.read("status").value_or(""))) {
    held.stat_.life = ProcessLife::ending;
  }
  return held;
}

std::optional<std::string> HeldProcess::read(std::string_view name) const {
  return read_proc_file(directory_of(pid_) + "/" + std::string(name));
}

bool HeldProcess::environment_holds(std::string_view entry) const {
  const std::optional<std::string> environment = read("environ");
  return environment && holds_entry(*environment, entry);
}

bool HeldProcess::kill() const noexcept {
  return pidfd_send_signal(pidfd_.get(), SIGKILL) == 0;
}

bool wait_until_ended(std::span<const int> pidfds, std::chrono::steady_clock::time_point until) {
  std::vector<pollfd> watched;
  for (const int pidfd : pidfds) watched.push_back({pidfd, POLLIN, 0});
  while (!watched.empty()) {
    // Rounded up, so that 0.4 ms left polls for 1 ms; rounded down it would be 0 and end the wait
    // early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    for (pollfd& p : watched) p.revents = 0;
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    // A pidfd turns readable when its process exits, and is dropped so that later polls wait only
    // for the rest. After EINTR the cleared revents drop nothing, and the time left is computed
    // again.
    std::erase_if(watched, [](const pollfd& p) { return p.revents != 0; });
  }
  return true;
}

}  // namespace base
