#include "leftovers/guardian.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/held_process.h"
#include "base/process_sweep.h"
#include "base/unique_fd.h"
#include "leftovers/guardian_ledger.h"

namespace leftovers {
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

// Bounds the passes over what keeps forking; the pause between them lets what a killed
// process forked just before show in /proc.
constexpr int kMostPasses = 50;
constexpr std::chrono::milliseconds kBetweenPasses{10};
// How long the killed processes may take to end before the trees are removed all the same.
constexpr std::chrono::seconds kEndPatience{1};

bool contains(const std::vector<long>& groups, pid_t group) {
  return std::find(groups.begin(), groups.end(), static_cast<long>(group)) != groups.end();
}

// Whether a held process is one the suite asked to have killed: in a registered group, or
// carrying a registered entry in its environment.
bool requested(const base::HeldProcess& process, const GuardedWork& work) {
  if (contains(work.groups, process.stat().group)) return true;
  return std::any_of(work.marked.begin(), work.marked.end(),
                     [&](const std::string& entry) { return process.environment_holds(entry); });
}

// Every process in /proc but this one: the suite is gone, and what it started has been
// reparented.
std::vector<pid_t> other_processes() {
  std::vector<pid_t> pids = base::numbered_entries("/proc");
  std::erase(pids, ::getpid());
  return pids;
}

// The suite died with `work` still registered: its processes first, then the trees once
// nothing that was in them still runs.
void act_on(const GuardedWork& work) {
  base::ProcessSweep sweep;
  if (!work.groups.empty() || !work.marked.empty()) {
    // A group is never signalled by its number: a group that has emptied may have lent it
    // to a stranger's. Again until a pass finds none: what a killed process forked just
    // before is found too.
    sweep.repeat(
        other_processes,
        [&](const base::HeldProcess& process) {
          const bool live = process.stat().life != base::ProcessLife::ended;
          return live && requested(process, work) ? base::SweepAction::kill
                                                  : base::SweepAction::leave;
        },
        kMostPasses, 1, base::pause_after_taking(kBetweenPasses));
  }
  // They are init's children now, reaped by it as they die; their ends are what matters.
  static_cast<void>(sweep.wait_until_ended(std::chrono::steady_clock::now() + kEndPatience));
  remove_outstanding_trees(work);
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

}  // namespace leftovers
