#include "runner/note_scope.h"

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

NoteScope* NoteScope::current() noexcept {
  return innermost_scope;
}

}  // namespace runner
