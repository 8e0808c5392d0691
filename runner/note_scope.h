// The worker's side of attach_note: while a NoteScope lives, notes attached on its
// thread are collected into it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace runner {

class NoteScope {
 public:
  NoteScope();
  ~NoteScope();
  NoteScope(const NoteScope&) = delete;
  NoteScope& operator=(const NoteScope&) = delete;

  std::vector<std::string> take() { return std::move(notes_); }

 private:
  friend void attach_note(std::string line);

  std::vector<std::string> notes_;
  NoteScope* outer_;  // restored on destruction, so scopes nest
};

}  // namespace runner
