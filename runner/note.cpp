/*
 * Passes what a test attaches to the innermost NoteScope of the calling thread, or finds a scope
 * by entry name where the caller may be on another thread. Without a current scope, notes and
 * discarded output go to report_outside_entry, while notices, texts, fields, hooks and checks are
 * dropped.
 */
#include "runner/note.h"

#include "runner/note_scope.h"
#include "runner/report/report_outside_entry.h"

namespace runner {

void attach_note(std::string line) {
  if (NoteScope* scope = NoteScope::current()) {
    scope->add(std::move(line));
  } else {
    report_outside_entry(line);
  }
}

void attach_notice(std::string line) {
  if (NoteScope* scope = NoteScope::current()) scope->add_notice(std::move(line));
}

bool attach_notice_to(std::string_view entry_name, std::string line) {
  return NoteScope::add_notice_to(entry_name, std::move(line));
}

bool record_leaked_process(std::string_view entry_name, LeakedProcess process) {
  // The line is made first because the next step moves PROCESS away. It is told only once a scope
  // has taken the process, so a caller that gets false can report it without telling it twice.
  const std::string line = leaked_process_line(process, after_entry(entry_name));
  if (!NoteScope::add_leaked_process_to(entry_name, std::move(process))) return false;
  report_outside_entry(line);
  return true;
}

void record_discarded_output(DiscardedOutput output) {
  if (NoteScope* scope = NoteScope::current()) {
    scope->add_discarded_output(output);
  } else {
    report_outside_entry(discarded_output_line(output));
  }
}

void attach_text(TextStream stream, std::string name, std::string text) {
  if (NoteScope* scope = NoteScope::current()) {
    scope->add_text({.stream = stream, .name = std::move(name), .text = std::move(text)});
  }
}

void attach_field(std::string name, Datum value) {
  if (NoteScope* scope = NoteScope::current()) {
    scope->add_field(std::move(name), std::move(value));
  }
}

void at_failure(FailureHook hook) {
  if (NoteScope* scope = NoteScope::current()) scope->add_failure_hook(std::move(hook));
}

void at_return(ReturnCheck check) {
  if (NoteScope* scope = NoteScope::current()) scope->add_return_check(std::move(check));
}

std::optional<std::string> current_entry_name() {
  const NoteScope* scope = NoteScope::current();
  // An unnamed scope still collects notes, but here it counts as no entry.
  if (scope == nullptr || scope->entry_name().empty()) return std::nullopt;
  return std::string(scope->entry_name());
}

std::optional<std::size_t> current_round() {
  const NoteScope* scope = NoteScope::current();
  return scope == nullptr ? std::nullopt : scope->round();
}

}  // namespace runner
