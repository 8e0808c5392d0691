/*
 * Runs a program in its own process group and collects its two output streams through pipes until
 * both end or the time limit passes. run_suite makes the pipes, spawns the child, closes its own
 * write ends, polls the read ends and finally reaps the child. Small owning classes hold the
 * descriptors, the spawn objects and the process, so an exception at any step closes, kills and
 * reaps what exists by then.
 */
#include "suite_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

extern char** environ;

namespace suite_test {
namespace {

// Takes the error as an argument because the posix_spawn functions return it, while the other
// calls here leave it in errno.
[[noreturn]] void throw_error(int error, const char* call) {
  throw std::system_error(error, std::generic_category(), call);
}

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so each descriptor is
// closed once.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

Pipe make_pipe() {
  std::array<int, 2> ends{};
  // With O_CLOEXEC the pipe's own descriptors close when the child executes the program. Only the
  // copies that dup2 puts on standard output and error stay open, as dup2 does not carry the flag
  // over.
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw_error(errno, "pipe2");
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

// A spawned group leader: killed with its whole group and reaped unless reaped already.
class Spawned {
 public:
  explicit Spawned(pid_t pid) : pid_(pid) {}
  ~Spawned() {
    // Once reaped, the process id may be given to another process, so it must not be signalled any
    // more.
    if (reaped_) return;
    kill_group();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  pid_t pid() const noexcept { return pid_; }
  // A negative id addresses the whole group. This relies on spawn having made the child the leader
  // of a group whose id is its own process id.
  void kill_group() const noexcept { ::kill(-pid_, SIGKILL); }
  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) throw_error(errno, "waitpid");
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// Owns posix_spawn's attribute and file-action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    if (const int error = posix_spawn_file_actions_init(&actions)) {
      throw_error(error, "posix_spawn_file_actions_init");
    }
    if (const int error = posix_spawnattr_init(&attributes)) {
      // The destructor does not run when the constructor throws, so the object already initialised
      // is destroyed by hand.
      posix_spawn_file_actions_destroy(&actions);
      throw_error(error, "posix_spawnattr_init");
    }
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The pointers borrow from the given strings, which must outlive them unchanged; the null at the
// end marks the end of the array for posix_spawn.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, int output, int errors) {
  SpawnSetup setup;
  auto check = [](int error, const char* call) {
    if (error != 0) throw_error(error, call);
  };
  check(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        "posix_spawn_file_actions_addopen");
  check(posix_spawn_file_actions_adddup2(&setup.actions, output, STDOUT_FILENO),
        "posix_spawn_file_actions_adddup2");
  check(posix_spawn_file_actions_adddup2(&setup.actions, errors, STDERR_FILENO),
        "posix_spawn_file_actions_adddup2");
  check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP),
        "posix_spawnattr_setflags");
  // Group 0 makes the child's own process id the id of its new group, which kill_group depends on.
  check(posix_spawnattr_setpgroup(&setup.attributes, 0), "posix_spawnattr_setpgroup");

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto argv_pointers = c_strings(argv);
  const auto envp_pointers = c_strings(environment);
  pid_t pid = 0;
  check(posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv_pointers.data(),
                    envp_pointers.data()),
        "posix_spawn");
  return pid;
}

// Appends what is readable on FD to TEXT; false once the stream has ended.
bool read_some(int fd, std::string& text) {
  std::array<char, 65536> buffer{};
  const auto got = ::read(fd, buffer.data(), buffer.size());
  if (got < 0) {
    // An interrupted read is not the end of the stream, so the caller keeps polling.
    if (errno == EINTR || errno == EAGAIN) return true;
    throw_error(errno, "read");
  }
  text.append(buffer.data(), static_cast<std::size_t>(got));
  return got > 0;
}

}  // namespace

SuiteRun run_suite(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, std::chrono::seconds limit) {
  auto output = make_pipe();
  auto errors = make_pipe();
  // The id goes straight into its owner, so an exception below still kills the group and reaps the
  // child.
  Spawned child(
      spawn(program, arguments, environment, output.write_end.get(), errors.write_end.get()));
  // End of file arrives only when every write end is closed. If this process kept its own copies,
  // the loop below would run until the limit.
  output.write_end.reset();
  errors.write_end.reset();

  SuiteRun run;
  run.pid = child.pid();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<pollfd, 2> streams{pollfd{output.read_end.get(), POLLIN, 0},
                                pollfd{errors.read_end.get(), POLLIN, 0}};
  std::array<std::string*, 2> texts{&run.output, &run.errors};
  // Waits for both streams to end, not for the child to exit: a process it started that still
  // holds an output keeps the loop going up to the limit.
  while (streams[0].fd >= 0 || streams[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without limit. The cast truncates,
    // so less than a whole millisecond left counts as timed out.
    if (left.count() <= 0) {
      run.timed_out = true;
      child.kill_group();
      break;
    }
    const int ready = ::poll(streams.data(), streams.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw_error(errno, "poll");
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // Any event leads to a read, not POLLIN alone: a closed pipe may report only POLLHUP, and
      // the read then returns 0 and marks the end.
      if (streams[i].fd >= 0 && streams[i].revents != 0 && !read_some(streams[i].fd, *texts[i])) {
        // poll skips negative descriptors. Left in place, an ended stream would be reported as
        // ready at once on each pass.
        streams[i].fd = -1;
      }
    }
  }
  const int status = child.reap();
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

std::vector<std::string> environment_with(const std::vector<std::string>& dropped,
                                          const std::vector<std::string>& added) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    // Whole names are compared: dropping TMPDIR removes TMPDIR=/tmp but keeps TMPDIR2=/tmp.
    if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) {
      environment.emplace_back(text);
    }
  }
  // Nothing is replaced here: a variable that is inherited and also added appears twice unless the
  // caller names it in dropped.
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

}  // namespace suite_test
