#include "runner/interrupt_watcher.h"

#include <fmt/format.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/windows_error.h"
#include "runner/console_events.h"
#include "runner/exit_after_cleanups.h"
#include "runner/interrupt_reason.h"

namespace runner {
namespace {

// The handlers of the watchers alive, newest last. Windows calls console_handler on a thread
// of its own for each event, so the watchers share one registration of it.
struct Watchers {
  std::mutex mutex;  // held while a handler runs: a watcher going away waits for it
  std::vector<const InterruptWatcher::Handler*> handlers;
};

Watchers& watchers() {
  static Watchers instance;
  return instance;
}

// Runs the handler here, inside the call: for CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT and
// CTRL_SHUTDOWN_EVENT the system ends the process once this returns (or after a grace of
// about 5 s), so the cleanups cannot be handed to another thread and waited for later. The
// default handler ends the process at once, and exit_after_interrupt never returns. Logoff and
// shutdown reach only processes that have not loaded user32.dll. (Wine sends these events
// only to a process attached to a Wine console: its ^C from a terminal becomes CTRL_C_EVENT,
// and GenerateConsoleCtrlEvent fails without a console.)
BOOL WINAPI console_handler(DWORD event) {
  if (!console_event_exit(event)) return FALSE;  // not an interrupt: the next handler's
  Watchers& w = watchers();
  const std::lock_guard lock(w.mutex);
  if (w.handlers.empty()) return FALSE;
  (*w.handlers.back())(static_cast<int>(event));
  return TRUE;
}

}  // namespace

// A process that ignores Ctrl+C (SetConsoleCtrlHandler(nullptr, TRUE), or started in a new
// process group) gets no CTRL_C_EVENT in any handler: it stays ignored, as SIG_IGN does.
struct InterruptWatcher::Watch {
  explicit Watch(Handler handler) : on_event(std::move(handler)) {
    Watchers& w = watchers();
    const std::lock_guard lock(w.mutex);
    if (w.handlers.empty() && !SetConsoleCtrlHandler(console_handler, TRUE)) {
      base::throw_last_error("SetConsoleCtrlHandler");
    }
    w.handlers.push_back(&on_event);
  }

  ~Watch() {
    Watchers& w = watchers();
    const std::lock_guard lock(w.mutex);
    w.handlers.erase(std::find(w.handlers.begin(), w.handlers.end(), &on_event));
    if (w.handlers.empty()) SetConsoleCtrlHandler(console_handler, FALSE);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  Handler on_event;
};

InterruptWatcher::InterruptWatcher(Handler on_interrupt)
    : watch_(std::make_unique<Watch>(std::move(on_interrupt))) {}

InterruptWatcher::~InterruptWatcher() = default;

void exit_after_interrupt(int event) {
  const ConsoleEventExit exit = console_event_exit(static_cast<unsigned long>(event))
                                    .value_or(ConsoleEventExit{"a console event", 143});
  const std::string reason = interrupt_reason(exit.name);
  exit_after_cleanups(fmt::format("{}: cleaning up", reason), exit.status, reason);
}

}  // namespace runner
