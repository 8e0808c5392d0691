#include "runner/console_events.h"

#include <windows.h>

#include <array>

namespace runner {
namespace {

struct ConsoleEvent {
  unsigned long event;
  ConsoleEventExit exit;
};

// 128 + the POSIX number of the signal each event stands for.
constexpr std::array kConsoleEvents{
    ConsoleEvent{CTRL_C_EVENT, {"CTRL_C_EVENT", 130}},            // SIGINT: the interrupt key
    ConsoleEvent{CTRL_BREAK_EVENT, {"CTRL_BREAK_EVENT", 131}},    // SIGQUIT: the other key
    ConsoleEvent{CTRL_CLOSE_EVENT, {"CTRL_CLOSE_EVENT", 129}},    // SIGHUP: the console went away
    ConsoleEvent{CTRL_LOGOFF_EVENT, {"CTRL_LOGOFF_EVENT", 143}},  // SIGTERM: the session ends
    ConsoleEvent{CTRL_SHUTDOWN_EVENT, {"CTRL_SHUTDOWN_EVENT", 143}},  // SIGTERM: the system stops
};

}  // namespace

std::optional<ConsoleEventExit> console_event_exit(unsigned long event) {
  for (const ConsoleEvent& entry : kConsoleEvents) {
    if (entry.event == event) return entry.exit;
  }
  return std::nullopt;
}

}  // namespace runner
