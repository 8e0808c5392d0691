#include "runner/guardian.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "runner/abandoned_trees.h"
#include "runner/guardian_ledger.h"

namespace runner {
namespace {

// The suite's end of the channel: a socket, so that a write to a guardian that is gone fails
// with EPIPE instead of raising SIGPIPE (MSG_NOSIGNAL), whatever the signal's action then.
struct Channel {
  std::mutex mutex;  // one line at a time
  base::UniqueFd socket;
};

Channel& channel() {
  static Channel instance;
  return instance;
}

void send_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the guardian is gone: the run goes on unguarded
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// --- The guardian's side, in a process of its own. ---

std::optional<std::string> read_environment(const std::string& pid) {
  const base::UniqueFd file(::open(("/proc/" + pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string environment;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return environment;
    environment.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

bool holds_entry(std::string_view environment, std::string_view entry) {
  while (!environment.empty()) {
    const auto end = environment.find('\0');
    if (environment.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  return false;
}

// SIGKILLs every process whose environment holds one of `entries`; whether it found one.
// Everywhere in /proc: the suite is gone, and what it started has been reparented.
bool kill_marked_once(const std::vector<std::string>& entries) {
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return false;
  bool found = false;
  while (const dirent* item = ::readdir(proc.get())) {
    const std::string pid = item->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<std::string> environment = read_environment(pid);
    if (!environment) continue;  // gone, or not ours to read; a zombie's is empty
    for (const std::string& entry : entries) {
      if (holds_entry(*environment, entry)) {
        ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
        found = true;
        break;
      }
    }
  }
  return found;
}

// The suite died with `work` still registered: groups first, then what left them, then the
// trees once nothing that was in them still runs.
void act_on(const GuardedWork& work) {
  for (const long group : work.groups) ::kill(static_cast<pid_t>(-group), SIGKILL);
  // Again until a scan finds none: what a killed process forked just before is found too.
  for (int scan = 0; scan < 50 && !work.marked.empty() && kill_marked_once(work.marked); ++scan) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The groups' members are init's children now, reaped by it as they die.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (const long group : work.groups) {
    while (::kill(static_cast<pid_t>(-group), 0) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  remove_abandoned_trees(work.trees);
}

// Reads requests until the suite says bye (then nothing is left to do) or its end closes.
[[noreturn]] void guard(int socket) {
  GuardianLedger ledger;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = ::read(socket, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    ledger.take(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    if (ledger.dismissed()) ::_exit(0);
  }
  try {
    act_on(ledger.outstanding());
  } catch (...) {
    // Nothing to report to: the suite is gone.
  }
  ::_exit(0);
}

// In the guardian: nothing of the suite's but the channel, no terminal signals (a ^C meant
// for the suite must not end its guardian first), no output that keeps a reader waiting.
void become_guardian(int socket) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    ::signal(signal_number, SIG_IGN);
  }
  if (::chdir("/") != 0) {
    // Its paths are absolute: the directory it stands in only must not be held busy.
  }
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  if (::dup2(socket, 3) != 3) ::_exit(1);
  ::close_range(4, ~0U, 0);
  guard(3);
}

}  // namespace

// Forked, never started again: no argument makes a guardian here.
bool serve_as_guardian_if_asked(int /*argc*/, const char* const* /*argv*/) noexcept {
  return false;
}

void start_guardian() noexcept {
  Channel& guardian = channel();
  const std::lock_guard lock(guardian.mutex);
  if (guardian.socket.get() >= 0) return;
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) return;
  base::UniqueFd suite_end(ends[0]);
  base::UniqueFd guardian_end(ends[1]);
  // Twice: the guardian is then no child of the suite, which neither reaps it nor, once a
  // child subreaper, sweeps it away as a leaked descendant.
  const pid_t middle = ::fork();
  if (middle < 0) return;
  if (middle == 0) {
    const pid_t guardian_pid = ::fork();
    if (guardian_pid == 0) become_guardian(guardian_end.get());
    ::_exit(guardian_pid < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
  guardian.socket = std::move(suite_end);
}

void dismiss_guardian() noexcept {
  Channel& guardian = channel();
  const std::lock_guard lock(guardian.mutex);
  if (guardian.socket.get() < 0) return;
  send_all(guardian.socket.get(), "bye\n");
  guardian.socket = base::UniqueFd();
}

void send_to_guardian(std::string_view line) noexcept {
  Channel& guardian = channel();
  const std::lock_guard lock(guardian.mutex);
  if (guardian.socket.get() >= 0) send_all(guardian.socket.get(), line);
}

}  // namespace runner
