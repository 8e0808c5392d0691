// Windows: the console control events that interrupt a run, each ending it with the status
// a POSIX shell gives a process killed by the signal the event stands for, so that scripts
// read the same exit status on both platforms.
#pragma once

#include <optional>
#include <string_view>

namespace runner {

struct ConsoleEventExit {
  std::string_view name;  // the event's constant, for the "interrupted by NAME" line
  int status;
};

// The exit for a console control event (CTRL_C_EVENT, ...); nothing for an event that
// does not end the run.
std::optional<ConsoleEventExit> console_event_exit(unsigned long event);

}  // namespace runner
