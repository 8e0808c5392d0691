// The interrupt path: the watcher's signal handling in this process, and a real SIGINT,
// SIGTERM, SIGHUP, SIGQUIT or any other signal that would end it (SIGUSR1, SIGALRM, SIGXCPU, a
// real-time one, ...) sent to a child running interrupt_probe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runner/interrupt_watcher.h"
#include "unittest/runner/run_capture.h"
#include "unittest/support/case_name.h"
#include "unittest/support/child.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using namespace std::chrono_literals;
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

// Crashes stay crashes, and what is ignored by default is left so: none of these is taken
// from its default by the watcher.
TEST(InterruptWatcher, LeavesCrashesAndDefaultIgnoredSignalsAlone) {
  runner::InterruptWatcher watcher([](int) {});
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,
                                  SIGCHLD, SIGCONT, SIGWINCH, SIGURG}) {
    EXPECT_FALSE(blocked_here(signal_number)) << strsignal(signal_number);
  }
  for (const int signal_number : {SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN, SIGRTMAX}) {
    EXPECT_TRUE(blocked_here(signal_number)) << strsignal(signal_number);
  }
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
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGINT, &ignore, &previous);
  {
    runner::InterruptWatcher watcher([](int) {});
    EXPECT_FALSE(blocked_here(SIGINT));
    EXPECT_TRUE(blocked_here(SIGTERM));
  }
  sigaction(SIGINT, &previous, nullptr);
}

struct InterruptCase {
  std::string description;  // the signal's name, as the probe reports it
  int signal_number;
  int exit_status;
};

class InterruptedRun : public testing::TestWithParam<InterruptCase> {};

// The JUnit file of a run cut short: what had finished (in the probe's second run, only the
// ignored entry, whose turn came without a worker) and the entry under way, as an error
// naming the signal.
std::string interrupted_junit(std::string_view signal_name) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="2" failures="0" errors="1" skipped="1" time="T">
  <testsuite name="interrupt_probe" tests="2" failures="0" errors="1" skipped="1" time="T">
    <testcase name="waits_for_no_worker" classname="interrupt_probe" time="T">
      <skipped message="told at its turn"/>
    </testcase>
    <testcase name="waits_for_signal" classname="interrupt_probe" time="T">
      <error message="interrupted by )" +
         std::string(signal_name) + R"("/>
    </testcase>
  </testsuite>
</testsuites>
)";
}

// Runs interrupt_probe with ARGS in DIR and sends it SIGNAL_NUMBER once its waiting entry
// is under way, after BEFORE_SIGNAL; how it ended.
test_support::ChildEnd interrupted_probe(const ScratchDirectory& dir,
                                         const std::vector<std::string>& args, int signal_number,
                                         const std::function<void()>& before_signal = {}) {
  std::vector<std::string> argv{INTERRUPT_PROBE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  test_support::Child child(
      {.argv = argv,
       .environment = test_support::environment_with(
           {"INTERRUPT_PROBE_DIR"}, {"INTERRUPT_PROBE_DIR=" + dir.path().string()})});
  if (!child.wait_until([&] { return std::filesystem::exists(dir.file("ready")); }, 10s)) {
    ADD_FAILURE() << "the probe's entry did not start: " << child.err();
  }
  // The entry's start reaches the listeners through the reporting thread's queue, a moment
  // after the entry runs: an entry not yet announced is not yet under way there.
  std::this_thread::sleep_for(300ms);
  if (before_signal) before_signal();
  kill(child.pid(), signal_number);
  return child.finish(10s);
}

TEST_P(InterruptedRun, RunsCleanupsKeepsTheJUnitFileAndExitsWith128PlusTheSignal) {
  const InterruptCase& c = GetParam();
  ScratchDirectory dir;
  const test_support::ChildEnd end =
      interrupted_probe(dir, {"--junit", dir.file("report.xml")}, c.signal_number);
  ASSERT_FALSE(end.hit_limit) << "the probe did not exit";
  ASSERT_FALSE(end.signal.has_value()) << "ended by signal " << *end.signal;
  EXPECT_EQ(end.exit_code, c.exit_status);
  EXPECT_TRUE(std::filesystem::exists(dir.file("cleaned")));
  EXPECT_EQ(end.err, "interrupted by " + c.description + ": cleaning up\n");
  EXPECT_EQ(mask_times(end.out),
            "\nrunning 1 test\ntest quick ... ok\n\n"
            "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in Ts\n\n"
            "\nrunning 2 tests\ntest waits_for_no_worker ... ignored, told at its turn\n\n"
            "test result: interrupted by " +
                c.description + ". 0 passed; 0 failed; 1 ignored; 1 in flight; after Ts\n\n");
  EXPECT_EQ(mask_times(test_support::read_file(dir.file("report.xml"))),
            interrupted_junit(c.description));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cleaned", "ready", "report.xml"}))
      << "no temporary left beside the report";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun,
                         testing::Values(InterruptCase{"SIGINT", SIGINT, 130},
                                         InterruptCase{"SIGTERM", SIGTERM, 143},
                                         InterruptCase{"SIGHUP", SIGHUP, 129},
                                         InterruptCase{"SIGQUIT", SIGQUIT, 131}),
                         CaseName());

// Every other signal whose default would end the suite ends it the same way: stray user
// signals and timers, resource limits, I/O readiness and the real-time signals.
InterruptCase real_time(int offset, int signal_number) {
  return {offset == 0 ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(offset), signal_number,
          128 + signal_number};
}

INSTANTIATE_TEST_SUITE_P(
    OtherEndingSignals, InterruptedRun,
    testing::Values(InterruptCase{"SIGUSR1", SIGUSR1, 138}, InterruptCase{"SIGUSR2", SIGUSR2, 140},
                    InterruptCase{"SIGALRM", SIGALRM, 142},
                    InterruptCase{"SIGVTALRM", SIGVTALRM, 154},
                    InterruptCase{"SIGPROF", SIGPROF, 155}, InterruptCase{"SIGXCPU", SIGXCPU, 152},
                    InterruptCase{"SIGXFSZ", SIGXFSZ, 153}, InterruptCase{"SIGIO", SIGIO, 157},
                    InterruptCase{"SIGSTKFLT", SIGSTKFLT, 144},
                    InterruptCase{"SIGPWR", SIGPWR, 158}, real_time(0, SIGRTMIN),
                    real_time(5, SIGRTMIN + 5), real_time(SIGRTMAX - SIGRTMIN, SIGRTMAX)),
    CaseName());

// The JSON lines of an interrupted run end with an event of their own, counted as the JUnit
// file counts, so that a reader tells an interrupted run from a cut pipe.
TEST(InterruptedJsonRun, EndsWithTheSuitesInterruptedEvent) {
  ScratchDirectory dir;
  const test_support::ChildEnd end = interrupted_probe(dir, {"--format", "json"}, SIGTERM);
  ASSERT_FALSE(end.hit_limit) << "the probe did not exit";
  EXPECT_EQ(end.exit_code, 143);
  const std::string out = mask_times(end.out);
  const std::size_t last_line = out.rfind('\n', out.size() - 2);
  ASSERT_NE(last_line, std::string::npos) << out;
  EXPECT_EQ(out.substr(last_line + 1),
            R"({"type":"suite","event":"interrupted","reason":"interrupted by SIGTERM",)"
            R"("signal":"SIGTERM","passed":0,"failed":0,"ignored":1,"in_flight":1,)"
            R"("exec_time":T,"format_version":1})"
            "\n");
}

// A FIFO whose reader has stopped reading holds the interrupt up for a bounded moment only:
// the report is skipped, and standard error says so.
TEST(InterruptedRun, GivesUpOnAFifoNoOneReads) {
  ScratchDirectory dir;
  const std::string fifo = dir.file("report.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader that takes the probe's first run's report, then stops reading once the pipe is
  // full, so that the interrupted run's write waits.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GE(filler, 0);
  const auto fill_the_pipe = [&] {
    std::string block(4096, 'x');
    while (read(reader, block.data(), block.size()) > 0) {
    }
    while (write(filler, block.data(), block.size()) > 0) {
    }
  };
  const test_support::ChildEnd end =
      interrupted_probe(dir, {"--junit", fifo}, SIGTERM, fill_the_pipe);
  close(filler);
  close(reader);
  ASSERT_FALSE(end.hit_limit) << "the probe did not exit";
  EXPECT_EQ(end.exit_code, 143);
  EXPECT_LT(end.elapsed, 6s);
  EXPECT_NE(end.err.find("error: the JUnit report was not written to " + fifo +
                         ": nothing read it within 1 s\n"),
            std::string::npos)
      << end.err;
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// An exception that escapes the run (memory ran out while reporting) is no usage error: it
// ends the run as an interrupt does, at once, with its own message and status 70, and the
// JUnit file keeps what finished, the entries under way as errors.
TEST(InternalError, EndsTheRunLikeAnInterruptWithStatus70) {
  ScratchDirectory dir;
  const test_support::ChildEnd end = test_support::run_child(
      {.argv = {INTERNAL_ERROR_PROBE_PATH, "--test-threads", "3", "--junit",
                dir.file("report.xml")},
       .environment = test_support::environment_with(
           {"INTERRUPT_PROBE_DIR"}, {"INTERRUPT_PROBE_DIR=" + dir.path().string()})},
      20s);
  ASSERT_FALSE(end.hit_limit) << "the probe did not exit";
  EXPECT_EQ(end.exit_code, 70) << end.err;
  EXPECT_EQ(end.err, "error: internal error: std::bad_alloc; cleaning up\n");
  EXPECT_LT(end.elapsed, 15s) << "the entry still running was not waited for";
  EXPECT_TRUE(std::filesystem::exists(dir.file("cleaned"))) << "the interrupt cleanups ran";
  const std::string junit = test_support::read_file(dir.file("report.xml"));
  // a_passes passed; the two under way are errors
  EXPECT_TRUE(std::regex_search(
      junit, std::regex(R"(tests="3" failures="0" errors="2".*\n.*<testcase name="a_passes")"
                        R"( classname="internal_error_probe" time="[0-9.]+"/>\n)")))
      << junit;
  EXPECT_NE(junit.find(R"(<error message="internal error: std::bad_alloc"/>)"), std::string::npos)
      << junit;
}

}  // namespace
}  // namespace runner_test
