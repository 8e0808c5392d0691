#include "runner/note.h"

#include <fmt/format.h>

#include <cstdio>

#include "runner/note_scope.h"

namespace runner {
namespace {

// The entry running on this thread, if any.
thread_local NoteScope* current_scope = nullptr;

}  // namespace

NoteScope::NoteScope(std::string_view entry_name) : entry_name_(entry_name), outer_(current_scope) {
  current_scope = this;
}

NoteScope::~NoteScope() {
  current_scope = outer_;
}

void attach_note(std::string line) {
  if (current_scope != nullptr) {
    current_scope->notes_.push_back(std::move(line));
  } else {
    // One call, so the line is not torn by another thread's output.
    fmt::print(stderr, "{}\n", line);
  }
}

std::optional<std::string> current_entry_name() {
  if (current_scope == nullptr || current_scope->entry_name_.empty()) return std::nullopt;
  return std::string(current_scope->entry_name_);
}

}  // namespace runner
