// The runner's side of interrupt cleanups: the watcher thread calls these.
#pragma once

namespace runner {

// Calls every registered cleanup, newest first, and keeps new ones from registering.
// Called once, from the thread that handles SIGINT/SIGTERM, just before the process exits.
void run_interrupt_cleanups() noexcept;

}  // namespace runner
