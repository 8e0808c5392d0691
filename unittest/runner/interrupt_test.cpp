// The interrupt path: the watcher's signal handling in this process, and a real SIGINT,
// SIGTERM, SIGHUP or SIGQUIT sent to a child running interrupt_probe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "runner/interrupt_watcher.h"
#include "unittest/runner/case_name.h"
#include "unittest/runner/run_capture.h"
#include "unittest/support/scratch_directory.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace runner_test {
namespace {

using runner_test::PrintTo;  // found by argument lookup for this file's table rows

using test_support::ScratchDirectory;

bool blocked_here(int signal_number) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

// Blocks SIGUSR1 for the test's duration, standing in for a mask the caller had.
class CallerMask {
 public:
  CallerMask() {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &saved_);
  }
  ~CallerMask() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  CallerMask(const CallerMask&) = delete;
  CallerMask& operator=(const CallerMask&) = delete;

 private:
  sigset_t saved_;
};

TEST(InterruptWatcher, BlocksForItsThreadsAndRestoresTheCallersMask) {
  CallerMask caller;
  for (int time = 1; time <= 2; ++time) {  // usable again after it ended
    {
      runner::InterruptWatcher watcher([](int) {});
      EXPECT_TRUE(blocked_here(SIGINT));
      EXPECT_TRUE(blocked_here(SIGTERM));
      bool worker_blocked = false;
      std::thread([&] { worker_blocked = blocked_here(SIGINT) && blocked_here(SIGTERM); }).join();
      EXPECT_TRUE(worker_blocked) << "threads started during the run inherit the block";
    }
    EXPECT_FALSE(blocked_here(SIGINT)) << "time " << time;
    EXPECT_FALSE(blocked_here(SIGTERM)) << "time " << time;
    EXPECT_TRUE(blocked_here(SIGUSR1)) << "time " << time;
  }
}

bool ignored_here(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

TEST(InterruptWatcher, IgnoresSigpipeForItsLifetime) {
  const bool before = ignored_here(SIGPIPE);
  {
    runner::InterruptWatcher watcher([](int) {});
    EXPECT_TRUE(ignored_here(SIGPIPE)) << "a closed report pipe must fail a write, not kill";
  }
  EXPECT_EQ(ignored_here(SIGPIPE), before);
}

TEST(InterruptWatcher, HandsASignalToItsHandler) {
  std::promise<int> received;
  runner::InterruptWatcher watcher([&](int signal_number) { received.set_value(signal_number); });
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  std::future<int> signal_number = received.get_future();
  ASSERT_EQ(signal_number.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(signal_number.get(), SIGTERM);
}

TEST(InterruptWatcher, LeavesAnIgnoredSignalIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  struct sigaction previous {};
  sigaction(SIGINT, &ignore, &previous);
  {
    runner::InterruptWatcher watcher([](int) {});
    EXPECT_FALSE(blocked_here(SIGINT));
    EXPECT_TRUE(blocked_here(SIGTERM));
  }
  sigaction(SIGINT, &previous, nullptr);
}

// interrupt_probe as a child, with its output in files; killed and reaped if still running.
class ProbeChild {
 public:
  explicit ProbeChild(const ScratchDirectory& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dir.file("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.file("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&interrupts, signal_number);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &interrupts);  // even if ctest ignores them
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> environment{"INTERRUPT_PROBE_DIR=" + dir.path().string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      environment.emplace_back(*variable);
    }
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = INTERRUPT_PROBE_PATH;
    std::vector<char*> argv{program.data(), nullptr};
    int error =
        posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
  }

  ~ProbeChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ProbeChild(const ProbeChild&) = delete;
  ProbeChild& operator=(const ProbeChild&) = delete;

  void signal(int signal_number) const { kill(pid_, signal_number); }

  // The wait status, or nothing if the child is still running at the deadline.
  std::optional<int> wait(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = 0;
};

bool wait_for_file(const std::string& path, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct InterruptCase {
  std::string description;  // the signal's name, as the probe reports it
  int signal_number;
  int exit_status;
};

class InterruptedRun : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptedRun, RunsCleanupsAndExitsWith128PlusTheSignal) {
  const InterruptCase& c = GetParam();
  ScratchDirectory dir;
  ProbeChild child(dir);
  ASSERT_TRUE(wait_for_file(dir.file("ready"), std::chrono::seconds(10)))
      << read_file(dir.file("stderr"));
  child.signal(c.signal_number);
  std::optional<int> status = child.wait(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value()) << "the probe did not exit";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), c.exit_status);
  EXPECT_TRUE(std::filesystem::exists(dir.file("cleaned")));
  EXPECT_EQ(read_file(dir.file("stderr")), "interrupted by " + c.description + ": cleaning up\n");
  EXPECT_EQ(mask_times(read_file(dir.file("stdout"))),
            "\nrunning 1 test\ntest quick ... ok\n\n"
            "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in Ts\n\n"
            "\nrunning 1 test\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun,
                         testing::Values(InterruptCase{"SIGINT", SIGINT, 130},
                                         InterruptCase{"SIGTERM", SIGTERM, 143},
                                         InterruptCase{"SIGHUP", SIGHUP, 129},
                                         InterruptCase{"SIGQUIT", SIGQUIT, 131}),
                         CaseName());

}  // namespace
}  // namespace runner_test
