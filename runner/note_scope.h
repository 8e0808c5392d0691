// The worker's side of attach_note: while a NoteScope lives, notes attached on its
// thread are collected into it, and current_entry_name gives the entry's name.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/note.h"

namespace runner {

class NoteScope {
 public:
  // `entry_name` must outlive the scope (catalogue names are constant); empty: unnamed.
  explicit NoteScope(std::string_view entry_name = {});
  ~NoteScope();
  NoteScope(const NoteScope&) = delete;
  NoteScope& operator=(const NoteScope&) = delete;

  // The innermost scope living on the calling thread; nullptr outside one.
  static NoteScope* current() noexcept;

  void add(std::string note) { notes_.push_back(std::move(note)); }
  void add_notice(std::string line) { notices_.push_back(std::move(line)); }
  std::vector<std::string> take_notices() { return std::move(notices_); }
  void add_text(EntryText text) { texts_.push_back(std::move(text)); }
  void add_field(std::string name, Datum value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  void add_failure_hook(FailureHook hook) { failure_hooks_.push_back(std::move(hook)); }
  // Runs the failure hooks (at_failure) with OUTCOME's message, then hands every note,
  // text and field over to OUTCOME.
  void take_at_failure(EntryResult& outcome);
  std::string_view entry_name() const { return entry_name_; }

 private:
  std::vector<std::string> notes_;
  std::vector<EntryText> texts_;
  std::vector<std::string> notices_;
  Datum::Fields fields_;
  std::vector<FailureHook> failure_hooks_;
  std::string_view entry_name_;
  NoteScope* outer_;  // restored on destruction, so scopes nest
};

}  // namespace runner
