// Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT during a run into interrupt cleanups and an
// exit with 128 + signal. The constructor blocks these signals in the calling thread before
// starting its watcher thread, so every thread started afterwards inherits the block and
// the signals reach only the watcher. While it lives SIGPIPE is ignored: a report stream
// whose reader has gone then fails its write (EPIPE), which the run handles, instead of
// ending the process before its cleanups.
#pragma once

#include <signal.h>

#include <functional>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"

namespace runner {

// `line` on stderr, the registered cleanups, flushed output, _exit(status). No write
// error on the way stops it.
[[noreturn]] void exit_after_cleanups(std::string_view line, int status);

// The watcher's default action: exit_after_cleanups with 128 + the signal.
[[noreturn]] void exit_after_interrupt(int signal_number);

class InterruptWatcher {
 public:
  using Handler = std::function<void(int signal_number)>;

  // A signal the caller ignores (SIG_IGN) stays ignored and is not watched.
  // Throws std::system_error naming the call that failed.
  explicit InterruptWatcher(Handler on_signal = exit_after_interrupt);
  // Stops the watcher thread and restores the caller's signal mask.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  // Blocks the watched signals for as long as it lives; restores the mask it found.
  class SignalBlock {
   public:
    explicit SignalBlock(const sigset_t& signals);
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

   private:
    sigset_t saved_;
  };

  // Ignores one signal for as long as it lives; restores the action it found.
  class SignalIgnore {
   public:
    explicit SignalIgnore(int signal_number);
    ~SignalIgnore();
    SignalIgnore(const SignalIgnore&) = delete;
    SignalIgnore& operator=(const SignalIgnore&) = delete;

   private:
    int signal_number_;
    struct sigaction saved_ {};
  };

  SignalIgnore broken_pipe_;
  sigset_t watched_;
  SignalBlock block_;
  base::UniqueFd signals_;  // signalfd for the watched signals
  base::UniqueFd wake_;     // eventfd: written to stop the watcher
  Handler on_signal_;
  std::thread thread_;
};

}  // namespace runner
