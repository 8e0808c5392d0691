#include "runner/note_scope.h"

#include <exception>

namespace runner {
namespace {

// The entry running on this thread, if any.
thread_local NoteScope* innermost_scope = nullptr;

}  // namespace

NoteScope::NoteScope(std::string_view entry_name)
    : entry_name_(entry_name), outer_(innermost_scope) {
  innermost_scope = this;
}

NoteScope::~NoteScope() {
  innermost_scope = outer_;
}

void NoteScope::take_at_failure(EntryResult& outcome) {
  for (const FailureHook& hook : failure_hooks_) {
    try {
      hook(outcome.message);
    } catch (const std::exception& error) {
      add(std::string("a note on the failure could not be made: ") + error.what());
    } catch (...) {
      add("a note on the failure could not be made");
    }
  }
  outcome.notes = std::move(notes_);
  outcome.texts = std::move(texts_);
  outcome.fields = std::move(fields_);
}

NoteScope* NoteScope::current() noexcept {
  return innermost_scope;
}

}  // namespace runner
