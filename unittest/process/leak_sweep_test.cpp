// The sweep for what a run leaves outside its process group, and the registry that keeps
// the orphan reap away from leaders whose runs still wait for them.
#include "process/leak_sweep.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process_tree.h"
#include "process/child.h"
#include "process/live_runs.h"
#include "process/run_token.h"
#include "process/subreaper.h"
#include "unittest/support/case_name.h"
#include "unittest/support/probe.h"

namespace {

using namespace std::chrono_literals;
using probe::eventually;

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Runs child_probe's "daemon SECONDS" step with one variable set; returns the sleeper's pid.
pid_t start_daemon(const process::EnvironmentVariable& variable, const char* seconds) {
  process::Command command = probe::command({"daemon", seconds});
  command.environment = {variable};
  const probe::Run run = probe::run(command, 5s);
  return probe::background_pid(run.outcome.standard_output.view());
}

TEST(LeakSweep, KillsAndReapsOnlyTheProcessesHoldingTheMarkerAsAWholeEntry) {
  process::become_child_subreaper();
  const process::EnvironmentVariable marker{"PROBE_RUN_TOKEN", process::make_run_token()};
  const pid_t marked = start_daemon(marker, "30");
  const probe::KillAtScopeEnd marked_guard(marked);
  // Each holds the marker's text inside a longer entry: not the run's.
  const pid_t longer_value = start_daemon({marker.name, marker.value + "0"}, "30");
  const probe::KillAtScopeEnd longer_value_guard(longer_value);
  const pid_t longer_name = start_daemon({"X" + marker.name, marker.value}, "30");
  const probe::KillAtScopeEnd longer_name_guard(longer_name);
  ASSERT_GT(marked, 0);
  ASSERT_GT(longer_value, 0);
  ASSERT_GT(longer_name, 0);

  const std::vector<process::LeakedProcess> leaks = process::end_leaked_processes(marker, 0);

  ASSERT_EQ(leaks.size(), 1U);
  EXPECT_EQ(leaks[0].pid, marked);
  EXPECT_EQ(leaks[0].name, "child_probe");
  EXPECT_FALSE(probe::is_running(marked));
  EXPECT_FALSE(contains(probe::children(), marked));  // reaped, not left a zombie
  EXPECT_TRUE(probe::is_running(longer_value));
  EXPECT_TRUE(probe::is_running(longer_name));
  EXPECT_EQ(probe::processes_with_environment_entry(marker.name + "=" + marker.value),
            std::vector<pid_t>{});
}

TEST(LeakSweep, FindsNothingWhenNothingCarriesTheMarker) {
  const process::EnvironmentVariable marker{"PROBE_RUN_TOKEN", process::make_run_token()};
  EXPECT_TRUE(process::end_leaked_processes(marker, 0).empty());
}

struct GroupLeftoverCase {
  const char* name;
  std::vector<std::string> steps;
  bool named;  // in the outcome's left_in_group
  // Long enough for a sanitized probe on a loaded machine to start its background process
  // (and, ending by itself, to exit) before it.
  std::chrono::milliseconds limit;
};

void PrintTo(const GroupLeftoverCase& row, std::ostream* out) {
  *out << row.name;
}

class GroupLeftover : public testing::TestWithParam<GroupLeftoverCase> {};

TEST_P(GroupLeftover, IsKilledWithTheGroupAndNamedOnlyWhenTheLeaderEndedByItself) {
  process::become_child_subreaper();
  process::Child leader(probe::command(GetParam().steps));
  const process::ChildResult outcome = leader.collect(GetParam().limit);
  const pid_t background = probe::background_pid(outcome.standard_output.view());
  const probe::KillAtScopeEnd if_missed(background);
  ASSERT_GT(background, 0) << outcome.standard_output.view();

  std::vector<pid_t> named;
  for (const process::LeakedProcess& leak : outcome.left_in_group) {
    named.push_back(leak.pid);
    EXPECT_EQ(leak.name, "child_probe");
  }
  EXPECT_EQ(named, GetParam().named ? std::vector<pid_t>{background} : std::vector<pid_t>{});
  EXPECT_TRUE(eventually([&] { return !probe::is_running(background); }));
  static_cast<void>(process::end_leaked_processes({"PROBE_RUN_TOKEN", "none"}, leader.pid()));
  EXPECT_FALSE(contains(probe::children(), background));  // reaped, not left a zombie
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupLeftover,
    testing::Values(
        // the leader exits 0, its background process still running in its group
        GroupLeftoverCase{"leader_ended_by_itself", {"background", "30"}, true, 10s},
        // stopped at the limit: what is in the group is the run's own, ended with it
        GroupLeftoverCase{
            "stopped_at_the_limit", {"background", "30", "sleep-forever"}, false, 2s}),
    test_support::CaseName());

TEST(LiveRuns, AnOrphanReapTakesEndedOrphansButNeverAnUnreapedLeader) {
  process::become_child_subreaper();
  // Its middle process exits at once, so the sleeper is handed to this process, and it
  // ends at once too: a zombie child that no run waits for.
  const pid_t orphan = start_daemon({"PROBE_RUN_TOKEN", process::make_run_token()}, "0");
  ASSERT_GT(orphan, 0);
  ASSERT_TRUE(eventually([&] { return probe::is_zombie(orphan); }));
  // A leader that has ended but that its run has not collected yet.
  process::Child leader(probe::command({"exit", "7"}));
  ASSERT_TRUE(eventually([&] { return probe::is_zombie(leader.pid()); }));

  const std::vector<pid_t> reaped = process::reap_ended_orphans();

  EXPECT_TRUE(contains(reaped, orphan));
  EXPECT_FALSE(contains(reaped, leader.pid()));
  EXPECT_EQ(leader.collect(5s).exit_code, 7);  // its own wait still sees it
  EXPECT_FALSE(contains(probe::children(), orphan));
}

// The process group of `pid`, from /proc/PID/stat; 0 when it cannot be read.
pid_t group_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  std::istringstream fields(text.substr(std::min(text.size(), text.rfind(')') + 1)));
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
  return (fields >> state >> parent >> group) ? group : 0;
}

struct StrayCase {
  const char* name;
  process::LiveRuns live_runs;
  bool run_survives;  // the live leader and the process it started outside its group
};

void PrintTo(const StrayCase& row, std::ostream* out) {
  *out << row.name;
}

class StraySweep : public testing::TestWithParam<StrayCase> {};

TEST_P(StraySweep, EndsEveryDescendantLeftAndTheLiveRunsOnlyWhenTold) {
  process::become_child_subreaper();
  // An orphan that no run owns any more, whatever its environment.
  const pid_t orphan = start_daemon({"PROBE_UNRELATED", "1"}, "30");
  const probe::KillAtScopeEnd orphan_guard(orphan);
  ASSERT_GT(orphan, 0);
  // A run in flight whose product has started a process outside its group.
  process::Child leader(probe::command({"background-detached", "30", "sleep-forever"}));
  ASSERT_TRUE(eventually([&] { return base::children_of(leader.pid()).size() == 1; }));
  const pid_t outside_group = base::children_of(leader.pid())[0];
  const probe::KillAtScopeEnd outside_guard(outside_group);
  ASSERT_TRUE(eventually([&] { return group_of(outside_group) == outside_group; }));  // setsid'd

  const std::vector<process::LeakedProcess> leaks =
      process::end_stray_descendants(GetParam().live_runs);

  std::vector<pid_t> reported;
  for (const process::LeakedProcess& leak : leaks) reported.push_back(leak.pid);
  std::sort(reported.begin(), reported.end());
  std::vector<pid_t> expected{orphan};
  // The leader is never reported: it is in its own group, which is the run's.
  if (!GetParam().run_survives) expected.push_back(outside_group);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reported, expected);
  EXPECT_FALSE(probe::is_running(orphan));
  EXPECT_FALSE(contains(probe::children(), orphan));  // reaped, not left a zombie
  EXPECT_EQ(probe::is_running(leader.pid()), GetParam().run_survives);
  EXPECT_EQ(probe::is_running(outside_group), GetParam().run_survives);
  // Its own wait still sees the leader: killed by the sweep, or stopped at its limit.
  EXPECT_EQ(leader.collect(100ms).signal, GetParam().run_survives ? SIGTERM : SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Cases, StraySweep,
                         testing::Values(
                             // with another's run in flight: its processes are left alone
                             StrayCase{"sparing_live_runs", process::LiveRuns::spared, true},
                             // at the exit: nothing is left
                             StrayCase{"ending_live_runs", process::LiveRuns::ended, false}),
                         test_support::CaseName());

TEST(RunToken, IsDistinctOnEveryCallAndStartsWithThePid) {
  const std::string pid_prefix = std::to_string(::getpid()) + "-";
  std::set<std::string> tokens;
  for (int i = 0; i < 1000; ++i) {
    const std::string token = process::make_run_token();
    EXPECT_TRUE(token.starts_with(pid_prefix)) << token;
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 1000U);
}

}  // namespace

// A stray sweep can take its whole patience over a process that is slow to die. Meanwhile an
// interrupt's cleanup must still end and reap a run at once, and another run may start; only
// counting a new run in waits for the sweep.
TEST(LiveRuns, ARunSpawnsAndEndsWhileAStraySweepRunsAndANewRunCountsInAfterIt) {
  std::promise<void> sweep_started;
  std::promise<void> release_sweep;
  std::atomic<bool> sweep_ended{false};
  std::thread last_run_out([&] {
    const process::RunInFlight run(std::nullopt, [&](const process::RunOwners&) noexcept {
      sweep_started.set_value();
      // Bounded, so that a registry that holds its lock through the sweep fails rather than hangs.
      static_cast<void>(release_sweep.get_future().wait_for(30s));
      sweep_ended = true;
    });
  });
  sweep_started.get_future().wait();

  // Spawned, stopped at its limit, reaped and forgotten: what an interrupt's cleanup does.
  process::Child child(probe::command({"sleep-forever"}));
  EXPECT_EQ(child.collect(100ms).signal, SIGTERM);
  EXPECT_FALSE(sweep_ended) << "the run waited for the sweep";

  std::atomic<bool> counted_in{false};
  std::thread next_run([&] {
    const process::RunInFlight run(std::nullopt, {});
    counted_in = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(counted_in) << "a run counted in during the sweep";
  release_sweep.set_value();
  last_run_out.join();
  next_run.join();
  EXPECT_TRUE(sweep_ended);
  EXPECT_TRUE(counted_in);
}
