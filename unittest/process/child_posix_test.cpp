// process::Child on Linux, what only Linux has: only descriptors 0, 1 and 2 reach the child,
// which starts with clean signal state in a process group of its own, and an environment
// whose names the caller may hold twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "process/child.h"
#include "unittest/process/probe.h"

namespace {

using namespace std::chrono_literals;

// ---- Streams ------------------------------------------------------------------------

TEST(ChildStreams, OnlyTheStandardDescriptorsAreOpenInTheChild) {
  // Inheritable on purpose: the child must still not see it.
  const base::UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(inheritable);
  const probe::Run run = probe::run(probe::command({"fds"}), 5s);
  EXPECT_EQ(run.outcome.standard_output.view(), "0 1 2\n");
}

// ---- What the child starts with -------------------------------------------------------

// For its scope, the calling thread blocks SIGINT and SIGTERM (as the suite's threads do)
// and the process ignores SIGPIPE.
class CallerSignalState {
 public:
  CallerSignalState() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_pipe_);
  }
  ~CallerSignalState() {
    sigaction(SIGPIPE, &saved_pipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  CallerSignalState(const CallerSignalState&) = delete;
  CallerSignalState& operator=(const CallerSignalState&) = delete;

 private:
  sigset_t saved_mask_{};
  struct sigaction saved_pipe_ {};
};

// The signals a program can use, as a /proc/PID/status mask (bit N-1 for signal N).
// glibc keeps the two below SIGRTMIN for itself, and its posix_spawn leaves them ignored
// in every child whatever the attributes say; they are outside this mask.
std::uint64_t usable_signals() {
  std::uint64_t mask = 0;
  for (int signal = 1; signal <= 64; ++signal) {
    if (signal < 32 || (signal >= SIGRTMIN && signal <= SIGRTMAX)) {
      mask |= std::uint64_t{1} << (signal - 1);
    }
  }
  return mask;
}

// The masks from child_probe's "signals" step: {blocked, ignored}.
std::pair<std::uint64_t, std::uint64_t> signal_masks(std::string_view report) {
  const std::vector<std::string> lines = probe::split(report, '\n');
  if (lines.size() != 2 || !lines[0].starts_with("blocked ") || !lines[1].starts_with("ignored ")) {
    throw std::runtime_error("unexpected signals report: " + std::string(report));
  }
  return {std::stoull(lines[0].substr(8), nullptr, 16),
          std::stoull(lines[1].substr(8), nullptr, 16)};
}

TEST(ChildStart, SignalsAreUnblockedAndAtTheirDefaultsWhateverTheCallerHas) {
  const CallerSignalState caller;
  const probe::Run run = probe::run(probe::command({"signals"}), 5s);
  const auto [blocked, ignored] = signal_masks(run.outcome.standard_output.view());
  EXPECT_EQ(blocked, 0U) << run.outcome.standard_output.view();
  EXPECT_EQ(ignored & usable_signals(), 0U) << run.outcome.standard_output.view();
}

TEST(ChildStart, LeadsAProcessGroupOfItsOwn) {
  const probe::Run run = probe::run(probe::command({"ids"}), 5s);
  const std::string id = std::to_string(run.pid);
  EXPECT_EQ(run.outcome.standard_output.view(), "pid " + id + " pgid " + id + "\n");
}

TEST(ChildStart, EnvironmentIsTheInheritedOneWithEachSetVariableExactlyOnce) {
  // The caller's environment holds PROBE_SET twice.
  const probe::ScopedEnviron inherited({"PROBE_SET=old", "PROBE_KEEP=kept", "PROBE_SET=older"});
  process::Command command = probe::command({"env"});
  command.environment = {{"PROBE_SET", "new"}, {"PROBE_ADDED", "a=b"}};

  const probe::Run run = probe::run(command, 5s);

  EXPECT_EQ(probe::split(run.outcome.standard_output.view(), '\0'),
            (std::vector<std::string>{"PROBE_KEEP=kept", "PROBE_SET=new", "PROBE_ADDED=a=b"}));
  EXPECT_STREQ(std::getenv("PROBE_SET"), "old");  // the caller's own is untouched
  EXPECT_EQ(std::getenv("PROBE_ADDED"), nullptr);
}

}  // namespace
