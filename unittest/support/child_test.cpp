// The child harness, for what its users rely on without showing it: the three ends told
// apart, the limit kept against a descendant holding the outputs, a child left running
// killed with its group on every path, both outputs read at once byte for byte, and a start
// that fails naming the call.
#include "unittest/support/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "unittest/support/case_name.h"
#include "unittest/support/flood_pattern.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Room for the scheduler on a loaded two-core machine, beyond a limit being checked.
constexpr milliseconds kSlack = 2s;

ChildSetup probe(std::vector<std::string> steps) {
  steps.insert(steps.begin(), CHILD_PROBE);
  return {.argv = std::move(steps)};
}

struct EndCase {
  const char* name;
  std::vector<std::string> steps;  // child_probe's
  milliseconds limit;
  std::optional<int> exit_code;
  std::optional<int> signal;
  bool hit_limit;
};
void PrintTo(const EndCase& row, std::ostream* out) {
  *out << row.name;
}

class TestChildEnds : public testing::TestWithParam<EndCase> {};

TEST_P(TestChildEnds, AreToldApart) {
  const EndCase& c = GetParam();
  const ChildEnd end = run_child(probe(c.steps), c.limit);
  EXPECT_EQ(end.exit_code, c.exit_code) << describe(end);
  EXPECT_EQ(end.signal, c.signal) << describe(end);
  EXPECT_EQ(end.hit_limit, c.hit_limit) << describe(end);
  EXPECT_LT(end.elapsed, c.limit + kSlack);
}

INSTANTIATE_TEST_SUITE_P(
    Harness, TestChildEnds,
    testing::Values(
        EndCase{"exits_with_its_code", {"out", "x", "exit", "3"}, 10s, 3, std::nullopt, false},
        EndCase{"killed_by_a_signal", {"raise", "15"}, 10s, std::nullopt, SIGTERM, false},
        // Our SIGKILL at the limit is not the child's signal.
        EndCase{"stopped_at_the_limit", {"sleep-forever"}, 300ms, std::nullopt, std::nullopt, true},
        // The child exited; a descendant keeping the outputs open for 30 s is not waited for
        // past the limit, which leaves a sanitized child on a loaded machine time to exit.
        EndCase{"descendant_holds_the_outputs", {"background", "30"}, 2s, 0, std::nullopt, false}),
    test_support::CaseName());

// Whether PID has gone, or is a zombie that only its new parent can reap.
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto name_end = line.rfind(") ");
  return name_end != std::string::npos && line.compare(name_end + 2, 1, "Z") == 0;
}

bool dies_within(pid_t pid, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!dead(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct LeftRunningCase {
  const char* name;
  bool finished;  // finish() at a short limit, else the Child just goes out of scope
};
void PrintTo(const LeftRunningCase& row, std::ostream* out) {
  *out << row.name;
}

class TestChildLeftRunning : public testing::TestWithParam<LeftRunningCase> {};

TEST_P(TestChildLeftRunning, IsKilledWithItsGroupAndReaped) {
  pid_t leader = 0;
  pid_t descendant = 0;
  {
    Child child(probe({"background", "30", "sleep-forever"}));
    ASSERT_TRUE(child.wait_until([&] { return child.out().find('\n') != std::string::npos; }, 10s))
        << child.err();
    leader = child.pid();
    descendant = std::stoi(child.out().substr(child.out().find(' ') + 1));
    if (GetParam().finished) {
      EXPECT_TRUE(child.finish(300ms).hit_limit);
    }
  }
  errno = 0;
  EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the child was not reaped";
  EXPECT_TRUE(dies_within(descendant, 5s)) << "the descendant " << descendant << " lives on";
}

INSTANTIATE_TEST_SUITE_P(Harness, TestChildLeftRunning,
                         testing::Values(LeftRunningCase{"at_the_limit", true},
                                         LeftRunningCase{"dropped_unfinished", false}),
                         test_support::CaseName());

// The probe writes 64 KiB to each output in turn, more than a pipe holds: reading one
// output to its end before the other would stall both until the limit.
TEST(TestChildOutputs, AreReadAtOnceByteForByte) {
  constexpr std::size_t kBytes = std::size_t{2} * 1024 * 1024;
  const ChildEnd end = run_child(probe({"flood", "2"}), 30s);
  ASSERT_EQ(end.exit_code, 0) << "ended after " << end.elapsed.count() << " ms";
  const std::string* outputs[] = {&end.out, &end.err};
  for (int stream = 1; stream <= 2; ++stream) {
    const std::string& bytes = *outputs[stream - 1];
    ASSERT_EQ(bytes.size(), kBytes) << "stream " << stream;
    std::size_t index = 0;
    while (index < kBytes && bytes[index] == test_support::flood_byte(stream, index)) ++index;
    EXPECT_EQ(index, kBytes) << "stream " << stream << " differs at byte " << index;
  }
}

TEST(TestChildStart, ThrowsNamingTheFailedCall) {
  const ChildSetup setups[] = {
      {.argv = {"/no/such/program"}},
      {.argv = {CHILD_PROBE}, .working_directory = "/no/such/directory"},
  };
  for (const ChildSetup& setup : setups) {
    try {
      Child child(setup);
      ADD_FAILURE() << "started " << setup.argv[0] << " in " << setup.working_directory;
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind("posix_spawn " + setup.argv[0], 0), 0U)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace test_support
