/*
 * Provides a fixed table of entries whose outcomes are known in advance: passes, failures, ignored
 * entries, notes and expected failures. Each entry points at a small function that returns or
 * throws, and the tests' expected statuses and messages depend on these names, texts and flags.
 */
#include "unittest/runner/sample_catalogue.h"

#include "runner/failure.h"
#include "runner/note.h"

namespace runner_test {
namespace {

void passes() {}

void fails_twice_over() {
  throw runner::Failure("beta broke\nsecond line");
}

// Ignored in the table, so this message appears only if an ignored entry is run.
void fails_when_run() {
  throw runner::Failure("delta ran");
}

// Not an exception class, so a handler for std::exception would not catch it.
void throws_int() {
  throw 42;
}

void compares() {
  runner::require_equal("1", "2", "sizes differ");
}

void fails_with_notes() {
  runner::attach_note("kept /tmp/notes-1");
  runner::attach_note("second note");
  throw runner::Failure("notes broke");
}

void passes_with_note() {
  runner::attach_note("not shown for a pass");
}

void throws_as_expected() {
  throw runner::Failure("expected");
}

constexpr runner::Entry kSample[] = {
    {.name = "alpha", .location = {"sample_catalogue.cpp", 12, 3}, .run = passes},
    {.name = "beta", .run = fails_twice_over},
    {.name = "gamma", .ignored = true, .ignore_reason = "needs network", .run = passes},
    {.name = "delta", .ignored = true, .run = fails_when_run},
    {.name = "throws_int", .run = throws_int},
    {.name = "equality", .run = compares},
    {.name = "notes", .run = fails_with_notes},
    {.name = "quiet_note", .run = passes_with_note},
    {.name = "expected_failure", .expects_failure = true, .run = throws_as_expected},
    {.name = "unexpected_pass", .expects_failure = true, .run = passes},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole program.
std::span<const runner::Entry> sample_catalogue() {
  return kSample;
}

}  // namespace runner_test
