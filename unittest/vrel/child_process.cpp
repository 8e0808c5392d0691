// posix_spawn with pipes for stdout and stderr, poll to read both, waitpid to reap.
#include "child_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

namespace vrel_test {
namespace {

// The default argument reads errno at the call site, so nothing may run between the failed call
// and this one; a caller that holds a returned error code passes it instead.
[[noreturn]] void fail(std::string_view call, int error = errno) {
  throw std::system_error(error, std::generic_category(), std::string(call));
}

void check(int result, std::string_view call) {
  if (result != 0) fail(call, result);  // posix_spawn* return the error
}

// posix_spawn's file actions and attributes, released on every path.
class SpawnPlan {
 public:
  SpawnPlan() {
    check(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
    // A throw from a constructor skips the destructor, so the file actions initialised above are
    // destroyed by hand before failing.
    if (const int result = posix_spawnattr_init(&attributes_); result != 0) {
      posix_spawn_file_actions_destroy(&actions_);
      fail("posix_spawnattr_init", result);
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

// Element 0 is the read end, element 1 the write end. O_CLOEXEC keeps them out of other children
// that run at the same time; a stray copy of a write end there would hold back end of file here.
std::array<OwnedFd, 2> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) fail("pipe2");
  return {OwnedFd(ends[0]), OwnedFd(ends[1])};
}

// Builds the null-terminated array that posix_spawn expects. The pointers borrow from `texts`,
// which must outlive the result unchanged.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace

// The descriptor held so far is closed first, and `other` drops to -1 so that one owner is left to
// close it. Without the self check, reset would close the very descriptor being moved.
OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void OwnedFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// When a step throws, ~Child does not run, so the pipes and the plan are released by their own
// destructors. On return the write ends in `out` and `err` close here, leaving the child's copies;
// otherwise pump would never read end of file.
Child::Child(const ChildSetup& setup) {
  auto out = make_pipe();
  auto err = make_pipe();
  SpawnPlan plan;
  check(posix_spawn_file_actions_addopen(plan.actions(), 0, "/dev/null", O_RDONLY, 0),
        "posix_spawn_file_actions_addopen");
  check(posix_spawn_file_actions_adddup2(plan.actions(), out[1].get(), 1),
        "posix_spawn_file_actions_adddup2");
  check(posix_spawn_file_actions_adddup2(plan.actions(), err[1].get(), 2),
        "posix_spawn_file_actions_adddup2");
  // The directory changes in the child alone, so the test process and children running beside it
  // keep theirs.
  check(posix_spawn_file_actions_addchdir_np(plan.actions(), setup.working_directory.c_str()),
        "posix_spawn_file_actions_addchdir_np");
  // The child starts with default signal dispositions and nothing blocked.
  sigset_t all{};
  sigset_t none{};
  sigfillset(&all);
  sigemptyset(&none);
  check(posix_spawnattr_setsigdefault(plan.attributes(), &all), "posix_spawnattr_setsigdefault");
  check(posix_spawnattr_setsigmask(plan.attributes(), &none), "posix_spawnattr_setsigmask");
  // The signal set and mask above take effect only through these two flags.
  check(posix_spawnattr_setflags(plan.attributes(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
        "posix_spawnattr_setflags");
  auto argv = pointers(setup.argv);
  auto envp = pointers(setup.environment);
  started_ = std::chrono::steady_clock::now();
  check(posix_spawn(&pid_, argv[0], plan.actions(), plan.attributes(), argv.data(), envp.data()),
        "posix_spawn " + setup.argv.at(0));
  out_ = std::move(out[0]);
  err_ = std::move(err[0]);
}

// Does nothing after finish, which leaves pid_ at -1; it matters when a failed assertion returns
// between start and finish.
Child::~Child() {
  if (pid_ > 0) kill_and_reap();
}

// SIGKILL cannot be caught or ignored, so the blocking wait comes to an end. Clearing pid_ keeps a
// later call from signalling a process that was given the same number.
void Child::kill_and_reap() noexcept {
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// True means "call again", not that output arrived: a passed deadline, a poll that timed out and
// an interrupted call return it too. Callers therefore check the clock themselves.
bool Child::pump(std::chrono::steady_clock::time_point deadline) {
  std::array<pollfd, 2> watched{pollfd{out_.get(), POLLIN, 0}, pollfd{err_.get(), POLLIN, 0}};
  if (watched[0].fd < 0 && watched[1].fd < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A negative timeout would make poll wait without end, so a passed deadline returns before it.
  if (left.count() <= 0) return true;
  const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left.count()));
  if (ready < 0) {
    if (errno == EINTR) return true;
    fail("poll");
  }
  const std::array<std::pair<OwnedFd*, std::string*>, 2> streams{std::pair{&out_, &out_text_},
                                                                 std::pair{&err_, &err_text_}};
  for (std::size_t index = 0; index < streams.size(); ++index) {
    // poll ignores negative descriptors, so a closed stream is passed over. A hang-up can arrive
    // without POLLIN, hence the test for a nonzero revents: the read then sees end of file and
    // closes the stream.
    if (watched[index].fd < 0 || watched[index].revents == 0) continue;
    std::array<char, 65536> buffer{};
    const ssize_t got = ::read(watched[index].fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read");
    if (got == 0) {
      streams[index].first->reset();
    } else {
      streams[index].second->append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  return true;
}

// The whole collected text is searched on each round, so a needle split over two reads is still
// found. The text stays in place for finish.
bool Child::wait_for_stderr(std::string_view needle, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (err_text_.find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || !pump(deadline)) return false;
  }
  return true;
}

// Drains both pipes first, so a child with much output cannot block on a full one, then polls for
// its exit until the same deadline. A child that closes its output early still gets the time left.
// Call it once: the text is moved out and no pid remains.
ChildEnd Child::finish(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && pump(deadline)) {
  }
  ChildEnd end;
  int status = 0;
  for (;;) {
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped < 0 && errno != EINTR) fail("waitpid");
    if (reaped == pid_) break;
    // Tested after waitpid, so a child that has already exited is reported by its status even when
    // the limit has passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap();
      end.hit_limit = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  end.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started_);
  if (!end.hit_limit) {
    // waitpid has already released this pid, so the destructor must not signal it.
    pid_ = -1;
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  }
  out_.reset();
  err_.reset();
  end.out = std::move(out_text_);
  end.err = std::move(err_text_);
  return end;
}

ChildEnd run_child(const ChildSetup& setup, std::chrono::milliseconds limit) {
  Child child(setup);
  return child.finish(limit);
}

std::string describe(const ChildEnd& end) {
  std::string how = end.hit_limit ? "still running at the limit"
                    : end.signal  ? fmt::format("killed by signal {}", *end.signal)
                                  : fmt::format("exited with {}", end.exit_code.value_or(-1));
  return fmt::format("child {} after {} ms\n--- stdout ---\n{}\n--- stderr ---\n{}", how,
                     end.elapsed.count(), end.out, end.err);
}

}  // namespace vrel_test
