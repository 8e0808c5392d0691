// posix_spawn with a pipe for each output, poll to read both at once, waitid to see the end
// without reaping (so that the group can still be killed), wait4 to reap (and to learn its peak
// resident set).
#include "unittest/support/child.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/system_error.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often wait_until asks its condition, which may be about the world outside the pipes.
constexpr milliseconds kAskEvery{10};
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// posix_spawn and its helpers return the error number instead of setting errno.
void check(int result, const std::string& call) {
  if (result != 0) base::throw_system_error(result, call);
}

// posix_spawn's file actions and attributes, released on every path.
class SpawnPlan {
 public:
  SpawnPlan() {
    check(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
    if (const int result = posix_spawnattr_init(&attributes_); result != 0) {
      posix_spawn_file_actions_destroy(&actions_);
      base::throw_system_error(result, "posix_spawnattr_init");
    }
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  ~SpawnPlan() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

// Close-on-exec in this process, so that no other child inherits them.
std::array<base::UniqueFd, 2> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) base::throw_system_error(errno, "pipe2");
  return {base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
}

// Standard input at end of file, the outputs to the pipes, and where it starts.
void plan_descriptors(SpawnPlan& plan, int out, int err, const std::filesystem::path& where) {
  check(posix_spawn_file_actions_addopen(plan.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        "posix_spawn_file_actions_addopen");
  check(posix_spawn_file_actions_adddup2(plan.actions(), out, STDOUT_FILENO),
        "posix_spawn_file_actions_adddup2");
  check(posix_spawn_file_actions_adddup2(plan.actions(), err, STDERR_FILENO),
        "posix_spawn_file_actions_adddup2");
  if (!where.empty()) {
    check(posix_spawn_file_actions_addchdir_np(plan.actions(), where.c_str()),
          "posix_spawn_file_actions_addchdir_np");
  }
}

// Default actions for every signal, nothing blocked, a group of its own: whatever this
// process (or CTest above it) set, and so that killing the group reaches its descendants.
void plan_attributes(SpawnPlan& plan) {
  sigset_t all{};
  sigset_t none{};
  sigfillset(&all);
  sigemptyset(&none);
  check(posix_spawnattr_setsigdefault(plan.attributes(), &all), "posix_spawnattr_setsigdefault");
  check(posix_spawnattr_setsigmask(plan.attributes(), &none), "posix_spawnattr_setsigmask");
  check(posix_spawnattr_setpgroup(plan.attributes(), 0), "posix_spawnattr_setpgroup");
  check(posix_spawnattr_setflags(plan.attributes(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETPGROUP),
        "posix_spawnattr_setflags");
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

milliseconds left_until(Clock::time_point deadline) {
  return std::max(milliseconds::zero(), std::chrono::ceil<milliseconds>(deadline - Clock::now()));
}

}  // namespace

Child::Child(const ChildSetup& setup) {
  auto out = make_pipe();
  auto err = make_pipe();
  SpawnPlan plan;
  plan_descriptors(plan, out[1].get(), err[1].get(), setup.working_directory);
  plan_attributes(plan);
  const auto argv = pointers(setup.argv);
  const auto envp = pointers(setup.environment);
  started_ = Clock::now();
  check(posix_spawn(&pid_, setup.argv.at(0).c_str(), plan.actions(), plan.attributes(), argv.data(),
                    envp.data()),
        "posix_spawn " + setup.argv.at(0));
  outputs_[0].read_end = std::move(out[0]);
  outputs_[1].read_end = std::move(err[0]);
}

Child::~Child() {
  if (reaped_) return;
  kill_group();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool Child::outputs_open() const noexcept {
  return std::any_of(outputs_.begin(), outputs_.end(),
                     [](const Output& output) { return output.read_end.get() >= 0; });
}

void Child::read_for(milliseconds wait) {
  // poll passes over the negative descriptors of outputs already at their end.
  std::array<pollfd, 2> watched{pollfd{outputs_[0].read_end.get(), POLLIN, 0},
                                pollfd{outputs_[1].read_end.get(), POLLIN, 0}};
  if (::poll(watched.data(), watched.size(), static_cast<int>(wait.count())) < 0) {
    if (errno == EINTR) return;
    base::throw_system_error(errno, "poll");
  }
  for (std::size_t index = 0; index < watched.size(); ++index) {
    if (watched[index].fd < 0 || watched[index].revents == 0) continue;
    Output& output = outputs_[index];
    std::array<char, kReadChunk> buffer{};
    const ssize_t got = ::read(watched[index].fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) base::throw_system_error(errno, "read");
    if (got == 0) {
      output.read_end.reset();
    } else {
      output.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
}

bool Child::wait_until(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (!outputs_open() || Clock::now() >= deadline) return false;
    read_for(std::min(left_until(deadline), kAskEvery));
  }
}

bool Child::wait_for_stderr(std::string_view needle, milliseconds limit) {
  return wait_until([&] { return err().find(needle) != std::string::npos; }, limit);
}

bool Child::ended_by(Clock::time_point deadline) const {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      base::throw_system_error(errno, "waitid");
    }
    if (info.si_pid == pid_) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::min(left_until(deadline), milliseconds(1)));
  }
}

// Only while the child is unreaped: until then its pid is also its group's id and no one
// else's.
void Child::kill_group() const noexcept {
  if (!reaped_) ::kill(-pid_, SIGKILL);
}

int Child::reap() {
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno == EINTR) continue;
    reaped_ = true;  // not ours to wait for: nothing left to kill either
    base::throw_system_error(errno, "wait4");
  }
  reaped_ = true;
  peak_rss_kib_ = usage.ru_maxrss;
  return status;
}

ChildEnd Child::finish(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (outputs_open() && Clock::now() < deadline) read_for(left_until(deadline));
  const bool ended = ended_by(deadline);
  // A descendant still holding the outputs at the limit goes with the group too.
  if (!ended || outputs_open()) kill_group();
  const int status = reap();

  ChildEnd end;
  end.pid = pid_;
  end.hit_limit = !ended;
  if (ended && WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (ended && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - started_);
  end.peak_rss_kib = peak_rss_kib_;
  for (Output& output : outputs_) output.read_end.reset();
  end.out = std::move(outputs_[0].bytes);
  end.err = std::move(outputs_[1].bytes);
  return end;
}

ChildEnd run_child(const ChildSetup& setup, milliseconds limit) {
  Child child(setup);
  return child.finish(limit);
}

std::string describe(const ChildEnd& end) {
  const std::string how = end.hit_limit ? "still running at the limit"
                          : end.signal  ? fmt::format("killed by signal {}", *end.signal)
                                        : fmt::format("exited with {}", end.exit_code.value_or(-1));
  return fmt::format("child {} after {} ms\n--- stdout ---\n{}\n--- stderr ---\n{}", how,
                     end.elapsed.count(), end.out, end.err);
}

std::vector<std::string> environment_with(const std::vector<std::string>& dropped,
                                          const std::vector<std::string>& added) {
  static constexpr std::string_view kSuiteSettings[] = {"VREL_EXE", "FILE_DROP_TIME_SCALE",
                                                        "FILE_DROP_CONFINE", "FILE_DROP_WRITABLE",
                                                        "FILE_DROP_NETWORK"};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    if (std::find(dropped.begin(), dropped.end(), name) == dropped.end() &&
        std::find(std::begin(kSuiteSettings), std::end(kSuiteSettings), name) ==
            std::end(kSuiteSettings)) {
      environment.emplace_back(text);
    }
  }
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

}  // namespace test_support
