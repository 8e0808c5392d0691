// The leak sweep on Windows: what a run leaves in its job once the leader has ended is the
// leak, ended with the job and reported by pid and program name.
#include "process/leak_sweep.h"

#include <gtest/gtest.h>

#include <optional>

#include "process/child.h"
#include "process/run_token.h"
#include "unittest/support/probe.h"

namespace {

using namespace std::chrono_literals;
using probe::eventually;

const process::EnvironmentVariable marker{"PROBE_RUN_TOKEN", process::make_run_token()};

TEST(LeakSweep, ReportsAndEndsWhatTheLeaderLeftInItsJob) {
  process::Child child(probe::command({"background-detached", "30"}));
  const process::ChildResult outcome = child.collect(10s);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error.view();
  const process::ProcessId background = probe::background_pid(outcome.standard_output.view());
  const probe::KillAtScopeEnd guard(background);
  ASSERT_NE(background, 0U) << outcome.standard_output.view();
  // Nothing of the job is ended with its leader: it waits for the sweep.
  EXPECT_TRUE(probe::is_running(background));

  const std::vector<process::LeakedProcess> leaks =
      process::end_leaked_processes(marker, child.pid());

  ASSERT_EQ(leaks.size(), 1U);
  EXPECT_EQ(leaks[0].pid, background);
  EXPECT_EQ(leaks[0].name, "child_probe.exe");
  EXPECT_FALSE(probe::is_running(background));
  // Swept once: a second sweep finds nothing.
  EXPECT_TRUE(process::end_leaked_processes(marker, child.pid()).empty());
}

TEST(LeakSweep, FindsNothingWhenTheRunLeftNothing) {
  process::Child child(probe::command({"out", "x"}));
  ASSERT_EQ(child.collect(10s).exit_code, 0);
  EXPECT_TRUE(process::end_leaked_processes(marker, child.pid()).empty());
  // No run by that pid (its Child has gone, or none was ever spawned): nothing either.
  EXPECT_TRUE(process::end_leaked_processes(marker, 0).empty());
}

TEST(LeakSweep, ADestroyedChildHasEndedItsJobAlready) {
  process::ProcessId leader = 0;
  process::ProcessId background = 0;
  {
    process::Child child(probe::command({"background-detached", "30"}));
    const process::ChildResult outcome = child.collect(10s);
    leader = child.pid();
    background = probe::background_pid(outcome.standard_output.view());
    ASSERT_NE(background, 0U);
  }
  EXPECT_TRUE(eventually([&] { return !probe::is_running(background); }));
  EXPECT_TRUE(process::end_leaked_processes(marker, leader).empty());
}

TEST(LeakSweep, MarkedProcessesAreNoneAfterTheJobIsEnded) {
  process::Child child(probe::command({"background-detached", "30", "sleep-forever"}));
  child.kill_group();
  EXPECT_TRUE(process::kill_marked_processes(marker).empty());
  EXPECT_EQ(child.collect(10s).exit_code, 1);
}

TEST(StraySweep, EndsTheLiveRunsWhenTheProcessIsAboutToExit) {
  process::Child child(probe::command({"sleep-forever"}));
  // Spared: a live run's processes are its own, and nothing else can be a stray.
  EXPECT_TRUE(process::end_stray_descendants(process::LiveRuns::spared).empty());
  EXPECT_TRUE(probe::is_running(child.pid()));
  // Ended: the job goes, and is not reported (as on POSIX, a live run's own).
  EXPECT_TRUE(process::end_stray_descendants(process::LiveRuns::ended).empty());
  const process::ChildResult outcome = child.collect(10s);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_FALSE(outcome.reached_time_limit);
}

}  // namespace
