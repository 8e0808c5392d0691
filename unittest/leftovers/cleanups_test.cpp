// The cleanup list's phases, and Interruptible's registration around a resource's life.
// Each case runs in a death test's own process: the interrupt phase is for good.
#include "leftovers/cleanups.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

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

}  // namespace
