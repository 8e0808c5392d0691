#include "process/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/pidfd.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "process/group_leader.h"
#include "process/leak_sweep.h"
#include "process/live_runs.h"
#include "process/pipe.h"
#include "process/spawn.h"

namespace process {
namespace {

using base::UniqueFd;
using Clock = std::chrono::steady_clock;

// Output pipes are enlarged to a mebibyte, the most an unprivileged process may ask for
// by default: a flood then takes a sixteenth of the wakeups of the 64 KiB default.
constexpr std::size_t output_pipe_size = std::size_t{1024} * 1024;

// What one read asks for. Both outputs read into the same area, one at a time, and what is
// kept is copied from it into the output's buffer.
constexpr std::size_t read_size = std::size_t{256} * 1024;

void enlarge(const UniqueFd& pipe) noexcept {
  // Only a speed-up: over the user's pipe quota the kernel refuses, and the default stays.
  static_cast<void>(::fcntl(pipe.get(), F_SETPIPE_SZ, static_cast<int>(output_pipe_size)));
}

// One output being captured: its pipe until end of file, the bytes kept so far, and the
// count of those read past the limit.
struct Capture {
  UniqueFd pipe;
  std::size_t limit;
  ByteBuffer bytes{};
  std::uint64_t discarded = 0;
};

// Reads what the pipe holds into `area`: kept up to the limit, counted past it. Closes the
// pipe at end of file.
void read_available(Capture& capture, char* area) {
  const ssize_t count = ::read(capture.pipe.get(), area, read_size);
  if (count < 0) {
    if (errno != EINTR && errno != EAGAIN) base::throw_errno("read");
    return;
  }
  if (count == 0) {
    capture.pipe.reset();
    return;
  }
  const auto arrived = static_cast<std::size_t>(count);
  const std::size_t kept = std::min(arrived, capture.limit - capture.bytes.size());
  capture.bytes.append(area, kept);
  capture.discarded += arrived - kept;
}

// Milliseconds for poll, rounded up so that it never wakes just before the moment.
int poll_timeout(Clock::duration remaining) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

}  // namespace

struct Child::State {
  explicit State(std::size_t limit) : kept_output_limit(limit) {}

  GroupLeader leader;  // first: destroyed last, after the descriptors
  UniqueFd pidfd;
  UniqueFd output;
  UniqueFd error;
  std::size_t kept_output_limit;
  std::chrono::milliseconds leak_timeout{0};
  Clock::time_point started;
  bool collected = false;
  // The group was asked to end (at the limit, or from another thread) before its reap.
  std::atomic<bool> asked_to_end = false;
};

Child::Child(const Command& command) : state_(std::make_unique<State>(command.kept_output_limit)) {
  State& s = *state_;
  s.leak_timeout = command.leak_timeout;
  StreamPipe input = make_input_pipe();
  StreamPipe output = make_output_pipe();
  StreamPipe error = make_output_pipe();
  enlarge(output.ours);
  enlarge(error.ours);
  input.ours.reset();  // nothing will ever be written: the child reads end of file
  s.started = Clock::now();
  // Registered at once: an orphan reap on another thread must never take this child.
  s.leader.adopt(spawn_live_run([&] {
                   return LiveRun{spawn(command, {input.childs, output.childs, error.childs}).pid};
                 }).leader);
  // From here on a throw still kills and reaps: the state's leader is a finished member.
  s.pidfd = base::pidfd_open(pid());
  if (!s.pidfd) base::throw_errno("pidfd_open");
  s.output = std::move(output.ours);
  s.error = std::move(error.ours);
}

Child::~Child() = default;

ProcessId Child::pid() const noexcept {
  return state_->leader.pid();
}

void Child::kill_group() noexcept {
  state_->leader.kill_group();
}

void Child::ask_group_to_end() noexcept {
  state_->asked_to_end = true;
  state_->leader.terminate_group();
}

bool Child::ended() const noexcept {
  // The pidfd stays open while this object lives, reaped or not; it reads as ended then.
  pollfd watched{state_->pidfd.get(), POLLIN, 0};
  return ::poll(&watched, 1, 0) != 0;
}

ChildResult Child::collect(std::chrono::milliseconds time_limit,
                           std::chrono::milliseconds stop_grace) {
  State& s = *state_;
  if (s.collected) throw std::logic_error("process::Child::collect called twice");
  s.collected = true;
  const Clock::time_point deadline = s.started + time_limit;
  const Clock::time_point kill_at = deadline + stop_grace;
  const Clock::time_point last_read = kill_at + drain_grace;
  Capture captures[2] = {{std::move(s.output), s.kept_output_limit},
                         {std::move(s.error), s.kept_output_limit}};
  const auto area = std::make_unique_for_overwrite<char[]>(read_size);
  std::optional<int> status;                 // set once reaped
  Clock::time_point read_until = last_read;  // moved earlier once reaped
  bool stopped_at_limit = false;             // SIGTERM at the limit
  bool killed_after_grace = false;           // then SIGKILL
  bool stopped_by_suite = false;
  std::vector<LeakedProcess> left_in_group;

  // Still a zombie until this reaps it, so the group's id is still its own: what it left
  // there is held and killed, to be reported, before the group is. Once the suite has asked
  // the group to end, what is in it is the run's own, dying.
  const auto reap = [&] {
    stopped_by_suite = s.asked_to_end;
    if (!stopped_by_suite) left_in_group = kill_left_in_group(pid(), s.leak_timeout);
    status = s.leader.kill_group_and_reap();
    read_until = std::min(Clock::now() + drain_grace, last_read);
  };

  while (!status || captures[0].pipe || captures[1].pipe) {
    const Clock::time_point now = Clock::now();
    if (!status && !stopped_at_limit && now >= deadline) {
      if (ended()) {
        reap();  // it ended by itself just before the limit
        continue;
      }
      s.asked_to_end = true;
      s.leader.terminate_group();
      stopped_at_limit = true;
    }
    if (!status && stopped_at_limit && !killed_after_grace && now >= kill_at) {
      if (ended()) {
        reap();  // it ended within the grace
        continue;
      }
      s.leader.kill_group();
      killed_after_grace = true;
    }
    const Clock::time_point wake = status               ? read_until
                                   : killed_after_grace ? last_read
                                   : stopped_at_limit   ? kill_at
                                                        : deadline;
    if (now >= wake) break;  // reading's grace spent (or a killed child that will not die)

    pollfd watched[3];
    Capture* owner[3] = {};
    nfds_t count = 0;
    if (!status) watched[count++] = {s.pidfd.get(), POLLIN, 0};
    for (Capture& capture : captures) {
      if (!capture.pipe) continue;
      owner[count] = &capture;
      watched[count++] = {capture.pipe.get(), POLLIN, 0};
    }
    if (::poll(watched, count, poll_timeout(wake - now)) < 0) {
      if (errno == EINTR) continue;
      base::throw_errno("poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      if (owner[i] != nullptr) {
        read_available(*owner[i], area.get());
      } else {
        reap();
      }
    }
  }
  if (!status) {
    stopped_by_suite = s.asked_to_end;
    status = s.leader.kill_group_and_reap();
  }

  ChildResult outcome;
  // Whatever it exited with after the SIGTERM, the run is the limit's: no exit code.
  outcome.reached_time_limit = stopped_at_limit;
  if (WIFEXITED(*status) && !stopped_at_limit) {
    outcome.exit_code = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    outcome.signal = WTERMSIG(*status);
  }
  outcome.killed_after_grace = killed_after_grace;
  outcome.stop_grace = stop_grace;
  outcome.stopped_by_suite = stopped_by_suite;
  outcome.standard_output = std::move(captures[0].bytes);
  outcome.standard_error = std::move(captures[1].bytes);
  outcome.standard_output_discarded = captures[0].discarded;
  outcome.standard_error_discarded = captures[1].discarded;
  outcome.left_in_group = std::move(left_in_group);
  return outcome;
}

}  // namespace process
