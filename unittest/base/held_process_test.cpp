// The one /proc helper: finding a whole entry in an environment, reading a process's stat
// line whatever its command name holds, bounded reads, and a process held by its pidfd:
// read, signalled, waited for, and no longer signalled once reaped.
#include "base/held_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "unittest/support/case_name.h"
#include "unittest/support/eventually.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

struct EntryCase {
  const char* description;
  std::string_view environment;
  std::string_view entry;
  bool held;
};

const EntryCase kEntryCases[] = {
    {"first_entry", "RUN=7\0HOME=/h\0"sv, "RUN=7", true},
    {"last_entry_without_a_final_nul", "HOME=/h\0RUN=7"sv, "RUN=7", true},
    {"a_longer_value_is_another_entry", "RUN=77\0"sv, "RUN=7", false},
    {"a_prefix_of_the_entry_is_not_it", "RUN=\0"sv, "RUN=7", false},
    {"the_entry_inside_another", "XRUN=7\0"sv, "RUN=7", false},
    {"empty_environment", ""sv, "RUN=7", false},
};

class HoldsEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(HoldsEntry, MatchesOnlyAWholeEntry) {
  EXPECT_EQ(base::holds_entry(GetParam().environment, GetParam().entry), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldsEntry, testing::ValuesIn(kEntryCases),
                         test_support::CaseName());

struct StatCase {
  const char* description;
  std::string_view stat;
  pid_t group;
  base::ProcessLife life;
};

// Fields after the command: state, ppid, pgrp, session, tty, tpgid, flags.
const StatCase kStatCases[] = {
    {"running", "42 (vrel) S 1 40 40 0 -1 4194560 0", 40, base::ProcessLife::running},
    {"command_with_parentheses_and_spaces", "42 (a) S 1 2 (b) R 1 41 41 0 -1 0 0", 41,
     base::ProcessLife::running},
    {"exiting", "42 (vrel) R 1 40 40 0 -1 4194564 0", 40, base::ProcessLife::ending},
    {"zombie", "42 (vrel) Z 1 40 40 0 -1 4194564 0", 40, base::ProcessLife::ended},
    {"cut_short_after_the_group", "42 (vrel) S 1 40", 40, base::ProcessLife::ended},
    {"gone", "", 0, base::ProcessLife::ended},
};

class ParseProcessStat : public testing::TestWithParam<StatCase> {};

TEST_P(ParseProcessStat, ReadsTheGroupAndLife) {
  const base::ProcessStat stat = base::parse_process_stat(GetParam().stat);
  EXPECT_EQ(stat.group, GetParam().group);
  EXPECT_EQ(stat.life, GetParam().life);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseProcessStat, testing::ValuesIn(kStatCases),
                         test_support::CaseName());

struct PendingCase {
  const char* description;
  std::string_view status;
  bool kill_pending;
};

// /proc/PID/status as the kernel writes it, cut to the lines around the pending masks.
const PendingCase kPendingCases[] = {
    {"nothing_pending",
     "State:\tS (sleeping)\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\n", false},
    // a kill sent to the process (kill, killpg, a pidfd) lands in the shared set first
    {"kill_in_the_shared_set", "SigQ:\t0/1\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000000100\n",
     true},
    // the kernel moves a fatal signal onto each thread as it wakes them
    {"kill_on_the_thread", "SigPnd:\t0000000000000100\nShdPnd:\t0000000000000000\n", true},
    // SIGTERM (bit 15) and SIGSTOP (bit 19) pending: asked, not killed
    {"other_signals_only", "SigPnd:\t0000000000004000\nShdPnd:\t0000000000040000\n", false},
    {"kill_among_others", "SigPnd:\t0000000000000000\nShdPnd:\t0000000000004102\n", true},
    // SigBlk and SigIgn are masks too, but not of what is pending
    {"kill_blocked_is_not_pending",
     "SigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\nSigBlk:\t0000000000000100\n", false},
    {"unreadable", "", false},
};

class KillPending : public testing::TestWithParam<PendingCase> {};

TEST_P(KillPending, IsReadFromEitherPendingSet) {
  EXPECT_EQ(base::kill_pending(GetParam().status), GetParam().kill_pending);
}

INSTANTIATE_TEST_SUITE_P(Cases, KillPending, testing::ValuesIn(kPendingCases),
                         [](const testing::TestParamInfo<PendingCase>& row) {
                           return std::string(row.param.description);
                         });

TEST(ReadProcFile, StopsAtTheLimit) {
  const std::optional<std::string> whole = base::read_proc_file("/proc/self/environ");
  ASSERT_TRUE(whole);
  ASSERT_GT(whole->size(), 3U);
  EXPECT_EQ(base::read_proc_file("/proc/self/environ", 3), whole->substr(0, 3));
  EXPECT_FALSE(base::read_proc_file("/proc/self/no-such-file"));
}

TEST(NumberedEntries, ListThisProcessAndNoName) {
  const std::vector<pid_t> pids = base::numbered_entries("/proc");
  EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
  EXPECT_TRUE(base::numbered_entries("/proc/self/no-such-directory").empty());
}

// A child sleeping with `entry` in its environment.
pid_t spawn_sleeper(const char* entry) {
  const char* argv[] = {"sleep", "30", nullptr};
  const char* envp[] = {"PATH=/usr/bin:/bin", entry, nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv),
                     const_cast<char* const*>(envp)) != 0) {
    return 0;
  }
  return pid;
}

TEST(HeldProcess, IsReadSignalledAndWaitedForThroughItsPidfd) {
  const pid_t pid = spawn_sleeper("FDI_HELD_TEST=7");
  ASSERT_GT(pid, 0);
  std::optional<base::HeldProcess> held = base::HeldProcess::hold(pid);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->pid(), pid);
  EXPECT_EQ(held->stat().group, ::getpgrp());
  // Its environment shows once its exec is done, which posix_spawn need not wait for.
  EXPECT_TRUE(
      test_support::eventually([&] { return held->environment_holds("FDI_HELD_TEST=7"); }, 10s));
  EXPECT_FALSE(held->environment_holds("FDI_HELD_TEST=70"));
  EXPECT_FALSE(base::wait_until_ended(std::vector<int>{held->pidfd()},
                                      std::chrono::steady_clock::now() + 50ms))
      << "a running process was taken for ended";

  EXPECT_TRUE(held->kill());
  EXPECT_TRUE(base::wait_until_ended(std::vector<int>{held->pidfd()},
                                     std::chrono::steady_clock::now() + 10s));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Reaped: its pid may be another's now, and the pidfd signals no one.
  EXPECT_FALSE(held->kill());
}

TEST(HeldProcess, IsNothingForAPidThatIsNotThere) {
  const pid_t pid = spawn_sleeper("FDI_HELD_TEST=1");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(base::HeldProcess::hold(pid));
}

}  // namespace
