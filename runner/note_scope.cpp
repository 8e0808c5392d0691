#include "runner/note_scope.h"

#include <algorithm>
#include <exception>

namespace runner {
namespace {

// The entry running on this thread, if any.
thread_local NoteScope* innermost_scope = nullptr;

// The named scopes whose notices have not been taken, in the order they began.
struct Registry {
  std::mutex mutex;  // held while a scope is added to, so that it stays
  std::vector<NoteScope*> scopes;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

void unregister(NoteScope* scope) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  std::erase(r.scopes, scope);
}

// Calls ADD on the latest scope named ENTRY_NAME still registered, with the registry held;
// false when there is none.
template <typename Add>
bool add_to_named(std::string_view entry_name, const Add& add) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  const auto found = std::find_if(r.scopes.rbegin(), r.scopes.rend(), [&](const NoteScope* scope) {
    return scope->entry_name() == entry_name;
  });
  if (found == r.scopes.rend()) return false;
  add(**found);
  return true;
}

}  // namespace

NoteScope::NoteScope(std::string_view entry_name, std::optional<std::size_t> round)
    : entry_name_(entry_name), round_(round), outer_(innermost_scope) {
  innermost_scope = this;
  if (entry_name_.empty()) return;
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  r.scopes.push_back(this);
}

NoteScope::~NoteScope() {
  unregister(this);
  innermost_scope = outer_;
}

bool NoteScope::add_notice_to(std::string_view entry_name, std::string line) {
  return add_to_named(entry_name, [&](NoteScope& scope) { scope.add_notice(std::move(line)); });
}

bool NoteScope::add_leaked_process_to(std::string_view entry_name, LeakedProcess process) {
  return add_to_named(entry_name,
                      [&](NoteScope& scope) { scope.add_leaked_process(std::move(process)); });
}

void NoteScope::add_notice(std::string line) {
  const std::lock_guard lock(notices_mutex_);
  notices_.push_back(std::move(line));
}

void NoteScope::add_leaked_process(LeakedProcess process) {
  const std::lock_guard lock(notices_mutex_);
  leaked_.push_back(std::move(process));
}

std::vector<std::string> NoteScope::take_notices() {
  unregister(this);  // a notice from now on would come too late for the entry's report
  const std::lock_guard lock(notices_mutex_);
  return std::move(notices_);
}

void NoteScope::take_facts(EntryResult& result) {
  unregister(this);  // as for the notices
  const std::lock_guard lock(notices_mutex_);
  result.leaked = std::move(leaked_);
  result.discarded = std::move(discarded_);
}

void NoteScope::run_return_checks() {
  // A check may add another; each runs once.
  for (std::size_t index = 0; index < return_checks_.size(); ++index) {
    const ReturnCheck check = return_checks_[index];
    check();
  }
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
