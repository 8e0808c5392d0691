// A product that starts a daemon in a session of its own with an empty environment: neither
// its process group nor its run's token leads to it, yet the suite ends it before it exits,
// whether the run ends by itself or on a signal, and says so on standard error. The suite
// here is built against misbehaving_product, told by its environment to start such a daemon.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "marked_processes.h"
#include "unittest/support/case_name.h"
#include "unittest/support/child.h"
#include "unittest/support/scratch_directory.h"

namespace robustness {
namespace {

using namespace std::chrono_literals;
using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows
using test_support::ScratchDirectory;

constexpr auto kStartWithin = 20s;
constexpr auto kSuiteLimit = 40s;

struct DaemonCase {
  const char* name;
  std::vector<std::string> arguments;  // the suite's
  const char* then;                    // MISBEHAVING_THEN: what the product does next
  std::size_t daemons;                 // one per product run
  int signal_number;                   // sent once every daemon runs; 0: none
  int exit_code;                       // the suite's
  // What follows "leaked process PID (sleep)" on each report line; nothing: it may or may
  // not name a scenario, the runs having overlapped.
  std::optional<std::string> named;
};

// The pids the products wrote, one per line.
std::vector<pid_t> daemons_in(const std::string& pid_file) {
  std::vector<pid_t> pids;
  std::ifstream file(pid_file);
  for (pid_t pid = 0; file >> pid;) pids.push_back(pid);
  return pids;
}

// Whether `pid` is still one of the daemons: a sleep that has not ended (a zombie has).
bool daemon_is_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  return text.find("(sleep) ") != std::string::npos && text.find(") Z ") == std::string::npos;
}

// Kills the daemons a failing test leaves behind.
class KillDaemonsAtScopeEnd {
 public:
  explicit KillDaemonsAtScopeEnd(std::string pid_file) : pid_file_(std::move(pid_file)) {}
  ~KillDaemonsAtScopeEnd() {
    for (const pid_t pid : daemons_in(pid_file_)) {
      if (daemon_is_running(pid)) ::kill(pid, SIGKILL);
    }
  }
  KillDaemonsAtScopeEnd(const KillDaemonsAtScopeEnd&) = delete;
  KillDaemonsAtScopeEnd& operator=(const KillDaemonsAtScopeEnd&) = delete;

 private:
  std::string pid_file_;
};

// The report line's start for `pid`, and whether `line` ends it as `named` says.
bool reports(const std::string& standard_error, pid_t pid,
             const std::optional<std::string>& named) {
  const std::string start = "leaked process " + std::to_string(pid) + " (sleep)";
  for (std::size_t at = 0; (at = standard_error.find(start, at)) != std::string::npos; ++at) {
    if (at != 0 && standard_error[at - 1] != '\n') continue;
    const std::size_t end = standard_error.find('\n', at);
    const std::string rest = standard_error.substr(at + start.size(), end - at - start.size());
    if (named ? rest == *named + ": killed"
              : rest == ": killed" ||
                    (rest.starts_with(" after scenario ") && rest.ends_with(": killed"))) {
      return true;
    }
  }
  return false;
}

class ClearedDaemon : public testing::TestWithParam<DaemonCase> {};

TEST_P(ClearedDaemon, IsKilledReapedAndReportedBeforeTheSuiteExits) {
  const DaemonCase& row = GetParam();
  ScratchDirectory tmpdir;
  ScratchDirectory records;
  const std::string pid_file = records.file("daemons");
  const KillDaemonsAtScopeEnd if_missed(pid_file);
  ProcessMarker marker;
  std::vector<std::string> argv = {SLEEPY_SUITE};
  argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
  test_support::Child suite(
      {.argv = std::move(argv),
       .environment = test_support::environment_with(
           {"TMPDIR", "MISBEHAVING_CLEARED_DAEMON", "MISBEHAVING_THEN", "FILE_DROP_WRITABLE"},
           // The product writes the daemons' pids outside its home and TMPDIR.
           {"TMPDIR=" + tmpdir.path().string(), "MISBEHAVING_CLEARED_DAEMON=" + pid_file,
            "FILE_DROP_WRITABLE=" + records.path().string(),
            std::string("MISBEHAVING_THEN=") + row.then})});

  if (row.signal_number != 0) {
    suite.wait_until([&] { return daemons_in(pid_file).size() >= row.daemons; }, kStartWithin);
    ASSERT_EQ(daemons_in(pid_file).size(), row.daemons) << "the daemons did not all start";
    ASSERT_EQ(::kill(suite.pid(), row.signal_number), 0);
  }
  const test_support::ChildEnd outcome = suite.finish(kSuiteLimit);

  const std::string& standard_error = outcome.err;
  EXPECT_FALSE(outcome.hit_limit);
  EXPECT_EQ(outcome.exit_code, row.exit_code) << "stderr: " << standard_error;
  const std::vector<pid_t> daemons = daemons_in(pid_file);
  EXPECT_EQ(daemons.size(), row.daemons);
  for (const pid_t pid : daemons) {
    EXPECT_FALSE(daemon_is_running(pid)) << "daemon " << pid << " outlived the suite";
    EXPECT_TRUE(reports(standard_error, pid, row.named))
        << "no report line for daemon " << pid << " in: " << standard_error;
  }
  EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{});
  const std::vector<pid_t> left = marker.left_after(1s);
  EXPECT_TRUE(left.empty()) << left.size() << " marked process(es) left, the first " << left[0];
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ClearedDaemon,
    testing::Values(
        // alone in the suite: the stray can only be this scenario's
        DaemonCase{"one_scenario",
                   {"--exact", "signoff_listener_exits_zero"},
                   "exit",
                   1,
                   0,
                   101,
                   " after scenario signoff_listener_exits_zero"},
        // every scenario at once, then the exit: whichever sweep finds them
        DaemonCase{"all_at_once", {"--test-threads", "6"}, "exit", 6, 0, 101, std::nullopt},
        // the products still running when the suite is told to stop
        DaemonCase{"interrupted", {"--test-threads", "6"}, "sleep", 6, SIGTERM, 143, std::nullopt}),
    CaseName());

}  // namespace
}  // namespace robustness
