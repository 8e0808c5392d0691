// Failure hooks (runner::at_failure): what a fixture adds to an entry's report only when the
// entry fails, after the notes attached until then.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runner/execute_entry.h"
#include "runner/failure.h"
#include "runner/note.h"

namespace runner_test {
namespace {

// Set by the entries below, read by the tests: the hooks' state outlives the entry only
// through these.
std::weak_ptr<int> held_by_hook;
// Reset by run(), so a count covers one entry only.
int hook_calls = 0;

// Registers hooks between two notes, so the result shows whether notes are ordered by kind or by
// registration.
void hook_then_fail() {
  // The local pointer dies when the function throws. From then on the hook's captured copy keeps
  // the value alive, so the weak pointer tells when the hook itself is destroyed.
  auto state = std::make_shared<int>(7);
  held_by_hook = state;
  runner::attach_note("attached before");
  runner::at_failure([state](std::string_view message) {
    ++hook_calls;
    // The hook attaches a note while the failure is being handled, so the entry must still accept
    // notes then.
    runner::attach_note("hook " + std::to_string(*state) + " saw: " + std::string(message));
  });
  runner::at_failure([](std::string_view) { runner::attach_note("second hook"); });
  runner::attach_note("attached after");
  throw runner::Failure("it broke");
}

void hook_then_pass() {
  auto state = std::make_shared<int>(1);
  held_by_hook = state;
  // Captures the state although it has no use for it: its release is what the test observes.
  runner::at_failure([state](std::string_view) { ++hook_calls; });
}

void throwing_hook() {
  // Registered first, so the hook after it runs only if this exception is contained.
  runner::at_failure([](std::string_view) { throw std::runtime_error("no facts"); });
  runner::at_failure([](std::string_view) { runner::attach_note("still noted"); });
  throw runner::Failure("failed");
}

void hook_expected_failure() {
  runner::at_failure([](std::string_view) { ++hook_calls; });
  throw runner::Failure("as expected");
}

// Entries must go through here rather than straight to execute_entry, or hook_calls would keep an
// earlier test's count.
runner::EntryResult run(const runner::Entry& entry) {
  hook_calls = 0;
  return runner::execute_entry({.entry = &entry});
}

TEST(FailureHooks, FollowTheNotesOfAFailedEntryAndSeeItsMessage) {
  constexpr runner::Entry entry{.name = "fails", .run = hook_then_fail};
  const runner::EntryResult outcome = run(entry);
  EXPECT_EQ(outcome.verdict, runner::Verdict::failed);
  EXPECT_EQ(outcome.message, "it broke");
  // Both plain notes come first, even the one attached after the hooks were registered; then the
  // hooks' notes in registration order.
  EXPECT_EQ(outcome.notes, (std::vector<std::string>{"attached before", "attached after",
                                                     "hook 7 saw: it broke", "second hook"}));
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(held_by_hook.expired()) << "released with the entry";
}

TEST(FailureHooks, AreReleasedUncalledWhenTheEntryPasses) {
  constexpr runner::Entry entry{.name = "passes", .run = hook_then_pass};
  const runner::EntryResult outcome = run(entry);
  EXPECT_EQ(outcome.verdict, runner::Verdict::ok);
  EXPECT_TRUE(outcome.notes.empty());
  EXPECT_EQ(hook_calls, 0);
  EXPECT_TRUE(held_by_hook.expired());
}

TEST(FailureHooks, AreNotCalledForAnExpectedFailure) {
  // With expects_failure the throw counts as success, so the verdict is ok and the hook has
  // nothing to explain.
  constexpr runner::Entry entry{
      .name = "expected", .expects_failure = true, .run = hook_expected_failure};
  EXPECT_EQ(run(entry).verdict, runner::Verdict::ok);
  EXPECT_EQ(hook_calls, 0);
}

TEST(FailureHooks, ThatThrowLeaveANoteAndTheOthersRun) {
  constexpr runner::Entry entry{.name = "throwing", .run = throwing_hook};
  // The exception's what() text ends the substitute note, which takes the place the first hook's
  // own note would have had.
  EXPECT_EQ(run(entry).notes,
            (std::vector<std::string>{"a note on the failure could not be made: no facts",
                                      "still noted"}));
}

TEST(FailureHooks, OutsideAnEntryAreDroppedAtOnce) {
  auto state = std::make_shared<int>(0);
  runner::at_failure([state](std::string_view) {});
  // One owner is left, the local pointer: the hook and its captured copy were gone by the time
  // at_failure returned.
  EXPECT_EQ(state.use_count(), 1);
}

}  // namespace
}  // namespace runner_test
