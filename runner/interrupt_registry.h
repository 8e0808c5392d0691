// The runner's side of interrupt cleanups: exit_after_cleanups calls this.
#pragma once

namespace runner {

// Calls every registered cleanup, newest first, and keeps new ones from registering.
// Called just before the process exits: from the watcher thread on a signal, or from the
// reporting thread when the report stream failed. A second call waits for the process to end.
void run_interrupt_cleanups() noexcept;

}  // namespace runner
