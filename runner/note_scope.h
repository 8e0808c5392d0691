// The worker's side of attach_note: while a NoteScope lives, notes attached on its
// thread are collected into it, and current_entry_name gives the entry's name. A named
// scope is also found by its name from any thread, for notices (attach_notice_to), until
// its notices are taken.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/datum.h"
#include "runner/entry_result.h"
#include "runner/note_hooks.h"

namespace runner {

class NoteScope {
 public:
  // `entry_name` must outlive the scope (catalogue names are constant); empty: unnamed.
  // `round`: the run's round, when it has several.
  explicit NoteScope(std::string_view entry_name = {},
                     std::optional<std::size_t> round = std::nullopt);
  ~NoteScope();
  NoteScope(const NoteScope&) = delete;
  NoteScope& operator=(const NoteScope&) = delete;

  // The innermost scope living on the calling thread; nullptr outside one.
  static NoteScope* current() noexcept;
  // Adds LINE to the notices of the latest scope named ENTRY_NAME whose notices have not
  // been taken, from any thread; false when there is none.
  static bool add_notice_to(std::string_view entry_name, std::string line);

  // The same for a process the entry's runs left behind (record_leaked_process).
  static bool add_leaked_process_to(std::string_view entry_name, LeakedProcess process);

  void add(std::string note) { notes_.push_back(std::move(note)); }
  void add_notice(std::string line);
  // The notices; from then on the scope is not found by its name.
  std::vector<std::string> take_notices();
  void add_leaked_process(LeakedProcess process);
  void add_discarded_output(DiscardedOutput output) { discarded_.push_back(output); }
  // The facts of the entry's runs into RESULT; from then on, too, the scope is not found by
  // its name.
  void take_facts(EntryResult& result);
  void add_text(EntryText text) { texts_.push_back(std::move(text)); }
  void add_field(std::string name, Datum value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  void add_failure_hook(FailureHook hook) { failure_hooks_.push_back(std::move(hook)); }
  void add_return_check(ReturnCheck check) { return_checks_.push_back(std::move(check)); }
  // Runs the return checks (at_return) in order; the first that throws ends them.
  void run_return_checks();
  // Runs the failure hooks (at_failure) with OUTCOME's message, then hands every note,
  // text and field over to OUTCOME.
  void take_at_failure(EntryResult& outcome);
  std::string_view entry_name() const { return entry_name_; }
  std::optional<std::size_t> round() const { return round_; }

 private:
  std::vector<std::string> notes_;
  std::vector<EntryText> texts_;
  std::mutex notices_mutex_;  // notices come from other threads too
  std::vector<std::string> notices_;
  std::vector<LeakedProcess> leaked_;  // under notices_mutex_ too
  std::vector<DiscardedOutput> discarded_;
  Datum::Fields fields_;
  std::vector<FailureHook> failure_hooks_;
  std::vector<ReturnCheck> return_checks_;
  std::string_view entry_name_;
  std::optional<std::size_t> round_;
  NoteScope* outer_;  // restored on destruction, so scopes nest
};

}  // namespace runner
