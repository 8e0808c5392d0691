// Turns an interrupt of the run into the cleanups (cleanups.h) and an exit with the status a shell
// gives a process killed by the signal. On POSIX: every signal whose default would end the
// process, crashes aside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the
// real-time signals and the like), exit 128 + signal. The constructor blocks these signals in
// the calling thread before starting its watcher thread, so every thread started afterwards
// inherits the block and the signals reach only the watcher. While it lives SIGPIPE is ignored: a
// report stream whose reader has gone then fails its write (EPIPE), which the run handles, instead
// of ending the process before its cleanups. On Windows: the console's control events
// (console_events.h), each ending the run with the status of the signal it stands for.
#pragma once

#include <functional>
#include <memory>

namespace runner {

// The watcher's default action: exit_after_cleanups (exit_after_cleanups.h) with the interrupt's
// status. `interrupt` is the platform's code for it: the signal number on POSIX, the console
// control event (CTRL_C_EVENT, ...) on Windows. The interrupt phase asks the product runs to
// end and waits for their grace; an interrupt while the run already ends (a second one, or
// one after a failed report) cuts the grace short (leftovers::end_grace_now), so what is
// left is killed at once.
[[noreturn]] void exit_after_interrupt(int interrupt);

class InterruptWatcher {
 public:
  using Handler = std::function<void(int interrupt)>;

  // On POSIX a signal the caller ignores (SIG_IGN) stays ignored and is not watched; on
  // Windows, Ctrl+C stays ignored where the process ignores it. Throws std::system_error
  // naming the call that failed.
  explicit InterruptWatcher(Handler on_interrupt = exit_after_interrupt);
  // Stops watching and restores what the caller had (signal mask, actions; console handler).
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  struct Watch;  // the platform's own: a signal-watching thread, a console control handler
  std::unique_ptr<Watch> watch_;
};

}  // namespace runner
