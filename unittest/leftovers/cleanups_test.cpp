// The cleanup list's phases, and Interruptible's registration around a resource's life.
// Each case runs in a death test's own process: the interrupt phase is for good.
#include "leftovers/cleanups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "leftovers/interruptible.h"

namespace {

std::string& order() {
  static std::string text;
  return text;
}

[[noreturn]] void exit_reporting_order() {
  std::fprintf(stderr, "order: %s\n", order().c_str());
  std::fflush(stderr);
  std::_Exit(0);
}

void append(char step) {
  order() += step;
}

// Exit cleanups a, b; interrupt cleanups x, y, and z registered and gone again.
[[noreturn]] void run_both_phases_twice() {
  leftovers::register_exit_cleanup([] { append('a'); });
  leftovers::register_exit_cleanup([] { append('b'); });
  const leftovers::InterruptCleanup x([] { append('x'); });
  const leftovers::InterruptCleanup y([] { append('y'); });
  {
    const leftovers::InterruptCleanup z([] { append('z'); });
  }
  leftovers::run_cleanups(leftovers::CleanupPhase::interrupt);
  leftovers::run_cleanups(leftovers::CleanupPhase::exit);
  leftovers::run_cleanups(leftovers::CleanupPhase::exit);
  exit_reporting_order();
}

TEST(CleanupListDeathTest, InterruptPhaseNewestFirstThenExitPhaseOldestFirstOnce) {
  EXPECT_EXIT(run_both_phases_twice(), testing::ExitedWithCode(0), "^order: yxab\n$");
}

// What Interruptible leaves registered: only what is made and not yet released.
[[noreturn]] void interrupt_around_resources() {
  const auto make = [](char name) { return [name] { return std::make_unique<char>(name); }; };
  const auto cleanup = [](char& name) { append(name); };
  leftovers::Interruptible<char> released(make('r'), cleanup);
  released.release([](char&) {});
  leftovers::Interruptible<char> failed_release(make('f'), cleanup);
  try {
    failed_release.release([](char&) { throw std::runtime_error("not released"); });
  } catch (const std::runtime_error&) {
  }
  leftovers::Interruptible<char> moved(make('m'), cleanup);
  leftovers::Interruptible<char> moved_to = std::move(moved);
  leftovers::Interruptible<char> replaced(make('p'), cleanup);
  replaced = leftovers::Interruptible<char>();
  try {
    const leftovers::Interruptible<char> unmade(
        []() -> std::unique_ptr<char> { throw std::runtime_error("not made"); }, cleanup);
  } catch (const std::runtime_error&) {
  }
  leftovers::run_cleanups(leftovers::CleanupPhase::interrupt);
  exit_reporting_order();
}

TEST(InterruptibleDeathTest, AnInterruptReleasesWhatIsMadeAndNotReleased) {
  EXPECT_EXIT(interrupt_around_resources(), testing::ExitedWithCode(0), "^order: mf\n$");
}

// A cleanup that throws does not keep the others from running.
[[noreturn]] void interrupt_with_a_throwing_cleanup() {
  const leftovers::InterruptCleanup first([] { append('1'); });
  const leftovers::InterruptCleanup throwing([] { throw std::runtime_error("cleanup failed"); });
  leftovers::register_exit_cleanup([] { throw std::runtime_error("exit cleanup failed"); });
  leftovers::register_exit_cleanup([] { append('2'); });
  leftovers::run_cleanups(leftovers::CleanupPhase::interrupt);
  leftovers::run_cleanups(leftovers::CleanupPhase::exit);
  exit_reporting_order();
}

TEST(CleanupListDeathTest, ACleanupThatThrowsLeavesTheRestToRun) {
  EXPECT_EXIT(interrupt_with_a_throwing_cleanup(), testing::ExitedWithCode(0), "^order: 12\n$");
}

// ---- Asked to end first ---------------------------------------------------------------

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A resource asked to end ('a' and its name), which then ends END after the ask (never: it
// is still there when its cleanup, its name, runs).
struct Ending {
  char name;
  std::optional<std::chrono::milliseconds> end;
  std::chrono::milliseconds grace;
  std::optional<Clock::time_point> asked{};
};

leftovers::InterruptCleanup cleanup_asking(Ending& resource) {
  return leftovers::InterruptCleanup(
      leftovers::EndRequest{.ask =
                                [&resource] {
                                  append('a');
                                  append(resource.name);
                                  resource.asked = Clock::now();
                                },
                            .ended =
                                [&resource] {
                                  return resource.asked && resource.end &&
                                         Clock::now() >= *resource.asked + *resource.end;
                                },
                            .grace = resource.grace},
      [&resource] { append(resource.name); });
}

// The interrupt phase with X and Y asked to end, a plain Z between them, and CUT (when set)
// cutting the grace short that long after the phase starts; reports the order and whether
// the phase took about EXPECTED (at least it, well under it plus a second).
[[noreturn]] void interrupt_asking(Ending x, Ending y, std::optional<std::chrono::milliseconds> cut,
                                   std::chrono::milliseconds expected) {
  const leftovers::InterruptCleanup first = cleanup_asking(x);
  const leftovers::InterruptCleanup plain([] { append('z'); });
  const leftovers::InterruptCleanup second = cleanup_asking(y);
  const Clock::time_point start = Clock::now();  // before the cut is timed from it
  std::optional<std::jthread> cutter;
  if (cut) {
    cutter.emplace([cut, start] {
      std::this_thread::sleep_until(start + *cut);
      leftovers::end_grace_now();
    });
  }
  leftovers::run_cleanups(leftovers::CleanupPhase::interrupt);
  const auto took = Clock::now() - start;
  if (took < expected || took > expected + 1s) append('!');
  exit_reporting_order();
}

// Both are asked, newest first, before any cleanup runs; the cleanups then run newest first.
// The phase waits only as long as the resources take to end, never past the longest grace,
// and a cut ends the wait at once.
TEST(EndRequestDeathTest, EveryResourceIsAskedFirstAndWaitedForUpToTheLongestGrace) {
  // Both end within their graces: the wait lasts as long as the slower one takes.
  EXPECT_EXIT(interrupt_asking({'x', 200ms, 5s}, {'y', 0ms, 5s}, std::nullopt, 200ms),
              testing::ExitedWithCode(0), "^order: ayaxyzx\n$");
  // Neither ends: the longest grace, not their sum.
  EXPECT_EXIT(
      interrupt_asking({'x', std::nullopt, 2s}, {'y', std::nullopt, 1500ms}, std::nullopt, 2s),
      testing::ExitedWithCode(0), "^order: ayaxyzx\n$");
  // A second interrupt cuts a long grace short.
  EXPECT_EXIT(interrupt_asking({'x', std::nullopt, 30s}, {'y', std::nullopt, 30s}, 300ms, 300ms),
              testing::ExitedWithCode(0), "^order: ayaxyzx\n$");
}

}  // namespace
