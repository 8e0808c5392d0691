// The words an interrupt ends the run with, "interrupted by SIGTERM", made and read in one
// place: the watcher makes them, and a report that names the signal reads it back.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// "interrupted by SIGNAL" (SIGNAL: "SIGTERM", "SIGRTMIN+2"; on Windows the console event,
// "CTRL_C_EVENT").
std::string interrupt_reason(std::string_view signal);
// The signal such a reason names; empty for any other reason (a failed report, an internal
// error).
std::string_view interrupting_signal(std::string_view reason);

}  // namespace runner
