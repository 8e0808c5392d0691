// Turns SIGINT/SIGTERM during a run into interrupt cleanups and an exit with 128 + signal.
// The constructor blocks both signals in the calling thread before starting its watcher
// thread, so every thread started afterwards inherits the block and the signals reach
// only the watcher.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

#include "base/unique_fd.h"

namespace runner {

// The default action: a line on stderr, the registered cleanups, flushed output, _exit.
[[noreturn]] void exit_after_cleanups(int signal_number);

class InterruptWatcher {
 public:
  using Handler = std::function<void(int signal_number)>;

  // A signal the caller ignores (SIG_IGN) stays ignored and is not watched.
  // Throws std::system_error naming the call that failed.
  explicit InterruptWatcher(Handler on_signal = exit_after_cleanups);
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

  sigset_t watched_;
  SignalBlock block_;
  base::UniqueFd signals_;  // signalfd for the watched signals
  base::UniqueFd wake_;     // eventfd: written to stop the watcher
  Handler on_signal_;
  std::thread thread_;
};

}  // namespace runner
