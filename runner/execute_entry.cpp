#include "runner/execute_entry.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "runner/failure.h"
#include "runner/note_scope.h"

namespace runner {
namespace {

// The failure message of a call to the entry's function and then of the checks its
// fixtures left for its return, or nothing when all returned. A Failure's message is taken
// whole; any other exception has only its what().
std::optional<std::string> call(const Entry& entry, NoteScope& notes,
                                std::optional<std::size_t> round, const EntryStartHook& at_start) {
  if (entry.run == nullptr) return "entry has no test function";
  try {
    if (at_start) at_start(entry.name, round);
    entry.run();
    notes.run_return_checks();
  } catch (const Failure& failure) {
    return failure.message();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "test threw an exception that is not a std::exception";
  }
  return std::nullopt;
}

}  // namespace

EntryResult execute_entry(const SelectedEntry& selected, std::optional<std::size_t> round,
                          const EntryStartHook& at_start) {
  EntryResult outcome;
  outcome.entry = selected.entry;
  if (!selected.runs) {
    outcome.verdict = Verdict::ignored;
    return outcome;
  }
  NoteScope notes(selected.entry->name, round);
  auto start = std::chrono::steady_clock::now();
  std::optional<std::string> failure = call(*selected.entry, notes, round, at_start);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (selected.entry->expects_failure) {
    failure = failure ? std::nullopt : std::optional<std::string>("test did not fail as expected");
  }
  if (failure) {
    outcome.verdict = Verdict::failed;
    outcome.message = std::move(*failure);
    notes.take_at_failure(outcome);
  }
  outcome.notices = notes.take_notices();
  notes.take_facts(outcome);
  return outcome;
}

}  // namespace runner
