// What a fixture hands the running entry to be called later (note.h's at_failure and
// at_return), held by its NoteScope (note_scope.h) until the entry ends.
#pragma once

#include <functional>
#include <string>

namespace runner {

// Called once the entry's test function has failed, with the failure's message to mend.
using FailureHook = std::function<void(std::string& message)>;
// Called once the entry's test function has returned; throws to fail the entry.
using ReturnCheck = std::function<void()>;

}  // namespace runner
