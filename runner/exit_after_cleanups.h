// The one way an interrupted run, or one whose report stream failed, ends the process.
#pragma once

#include <string_view>

namespace runner {

// `line` on stderr, the interrupt phase (told `reason`) then the exit phase of the cleanups
// (cleanups.h), flushed output, then the process ends at once with `status` (no static
// destructors, no atexit handlers). No write error on the way stops it.
[[noreturn]] void exit_after_cleanups(std::string_view line, int status, std::string_view reason);

// Whether exit_after_cleanups has been called: the run is already ending.
bool ending_after_cleanups() noexcept;

}  // namespace runner
