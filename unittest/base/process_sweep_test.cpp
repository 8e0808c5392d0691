// The one loop that holds, checks and kills processes: what appears between passes is taken
// by the next, nothing is taken twice, the bound ends a sweep that keeps finding more, and
// what is gone or another user's is never touched.
#include "base/process_sweep.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "unittest/support/eventually.h"
#include "unittest/support/nobody.h"

namespace {

using namespace std::chrono_literals;

// A new `sleep 30` child; 0 when it cannot be started.
pid_t spawn_sleeper() {
  const char* argv[] = {"sleep", "30", nullptr};
  pid_t pid = 0;
  const int error =
      ::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  return error == 0 ? pid : 0;
}

// Sleepers this test started, killed and reaped when it ends, however it ends.
class Sleepers {
 public:
  Sleepers() = default;
  Sleepers(const Sleepers&) = delete;
  Sleepers& operator=(const Sleepers&) = delete;
  ~Sleepers() {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // A new sleeper of this user's; 0 when it cannot be started.
  pid_t start() {
    const pid_t pid = spawn_sleeper();
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  // A `sleep 30` of the user nobody (this process being root), once its exec has made its
  // /proc directory nobody's; 0 when that does not happen.
  pid_t start_as_nobody() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(test_support::kNobody) == 0 && ::setuid(test_support::kNobody) == 0) {
        ::execlp("sleep", "sleep", "30", nullptr);
      }
      ::_exit(127);
    }
    if (pid < 0) return 0;
    pids_.push_back(pid);
    const std::string directory = "/proc/" + std::to_string(pid);
    const bool nobodys = test_support::eventually([&] {
      struct stat owner {};
      return ::stat(directory.c_str(), &owner) == 0 && owner.st_uid == test_support::kNobody;
    });
    return nobodys ? pid : 0;
  }

  // The pid of a sleeper already killed and reaped: a process no longer there.
  static pid_t reaped() {
    const pid_t pid = spawn_sleeper();
    if (pid <= 0) return 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return pid;
  }

  const std::vector<pid_t>& pids() const noexcept { return pids_; }

 private:
  std::vector<pid_t> pids_;
};

bool running(pid_t pid) {
  const std::string stat =
      base::read_proc_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  return base::parse_process_stat(stat).life == base::ProcessLife::running;
}

struct SweepCase {
  const char* description;
  // The candidates of pass number `pass` (0 first), started as a pass needs them.
  std::vector<pid_t> (*candidates)(Sleepers& sleepers, int pass);
  base::SweepAction action;  // the rule's answer for every process held
  int max_passes;
  int taken;   // how many processes the sweep took
  int passes;  // how many passes it made
  bool needs_root;
  int quiet_passes = 1;     // passes in a row taking nothing new that end the sweep
  int between_ends_at = 0;  // the between-pass hook's call that ends the sweep (0: none)
};

const SweepCase kSweepCases[] = {
    // one more sleeper shows on the second pass, as a target forking while swept: the third
    // pass finds nothing new, and no sleeper is taken twice
    {"a_process_started_between_passes_is_taken_by_the_next",
     [](Sleepers& sleepers, int pass) {
       if (pass < 2) sleepers.start();
       return sleepers.pids();
     },
     base::SweepAction::kill, 16, 2, 3, false},
    // a new sleeper on every pass: only the bound ends the sweep
    {"a_sweep_that_keeps_finding_new_ones_ends_at_its_bound",
     [](Sleepers& sleepers, int) {
       sleepers.start();
       return sleepers.pids();
     },
     base::SweepAction::kill, 4, 4, 4, false},
    // the pid of a process already reaped: nothing to hold
    {"a_reaped_process_is_skipped",
     [](Sleepers&, int) { return std::vector<pid_t>{Sleepers::reaped()}; }, base::SweepAction::kill,
     16, 0, 1, false},
    // root may signal anyone: the hold alone keeps another user's process out of the sweep
    {"another_users_process_is_left_alone",
     [](Sleepers& sleepers, int pass) {
       if (pass == 0) sleepers.start_as_nobody();
       return sleepers.pids();
     },
     base::SweepAction::kill, 16, 0, 1, true},
    // a process ending by itself is kept to be waited for, never signalled
    {"a_process_to_wait_for_is_kept_unsignalled",
     [](Sleepers& sleepers, int pass) {
       if (pass == 0) sleepers.start();
       return sleepers.pids();
     },
     base::SweepAction::wait_for, 16, 1, 2, false},
    // two quiet passes asked for: a process that shows after the first quiet one is taken,
    // and two more quiet passes follow it
    {"a_process_started_after_a_quiet_pass_is_taken_when_two_are_asked",
     [](Sleepers& sleepers, int pass) {
       if (pass == 0 || pass == 2) sleepers.start();
       return sleepers.pids();
     },
     base::SweepAction::kill, 16, 2, 5, false, 2},
    // the hook between passes ends the sweep though each pass finds a new one
    {"the_between_pass_hook_ends_the_sweep",
     [](Sleepers& sleepers, int) {
       sleepers.start();
       return sleepers.pids();
     },
     base::SweepAction::kill, 16, 2, 2, false, 1, 2},
    // nothing listed: the sweep ends at once, whatever quiet passes it asked for
    {"a_pass_without_candidates_ends_the_sweep",
     [](Sleepers&, int) { return std::vector<pid_t>{}; }, base::SweepAction::kill, 16, 0, 1, false,
     2},
};

void PrintTo(const SweepCase& row, std::ostream* out) {
  *out << row.description;
}

class ProcessSweepCase : public testing::TestWithParam<SweepCase> {};

TEST_P(ProcessSweepCase, TakesEachOfItsOwnOnceWithinItsBound) {
  const SweepCase& row = GetParam();
  if (row.needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to start another's process";
  Sleepers sleepers;
  base::ProcessSweep sweep(base::SweepNaming::by_command);
  int passes = 0;
  int between_calls = 0;
  sweep.repeat([&] { return row.candidates(sleepers, passes++); },
               [&](const base::HeldProcess&) { return row.action; }, row.max_passes,
               row.quiet_passes,
               [&](bool /*took_new*/) { return ++between_calls != row.between_ends_at; });

  EXPECT_EQ(passes, row.passes);
  ASSERT_EQ(sweep.taken().size(), static_cast<std::size_t>(row.taken));
  const bool killed = row.action == base::SweepAction::kill;
  std::vector<pid_t> taken;
  for (const base::SweptProcess& swept : sweep.taken()) {
    taken.push_back(swept.held.pid());
    EXPECT_EQ(swept.name, "sleep");
    EXPECT_EQ(swept.signalled, killed);
  }
  if (killed) {
    EXPECT_TRUE(sweep.wait_until_ended(std::chrono::steady_clock::now() + 10s));
  } else {
    EXPECT_FALSE(sweep.wait_until_ended(std::chrono::steady_clock::now() + 100ms))
        << "a process the rule only waits for was signalled";
  }
  for (const pid_t pid : sleepers.pids()) {
    const bool was_taken = std::find(taken.begin(), taken.end(), pid) != taken.end();
    if (!was_taken || !killed) {
      EXPECT_TRUE(running(pid)) << pid << " was not the sweep's to end";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessSweepCase, testing::ValuesIn(kSweepCases),
                         [](const testing::TestParamInfo<SweepCase>& row) {
                           return std::string(row.param.description);
                         });

}  // namespace
