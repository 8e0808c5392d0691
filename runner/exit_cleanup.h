// Cleanups for the end of the process, however the run ends: run_main calls them once the
// run is over, and the interrupt watcher after the interrupt cleanups (interrupt.h), just
// before it exits. Unlike an interrupt cleanup, one is registered for good: it is for what
// stays to be done once everything that registered it has gone (processes left behind).
#pragma once

#include <functional>

namespace runner {

// Registers `cleanup` for as long as the process lives.
void register_exit_cleanup(std::function<void()> cleanup);

// Calls every registered cleanup once, oldest first; what one throws is dropped (the
// process is ending). A later call, or one racing the first, returns once they have run.
void run_exit_cleanups() noexcept;

}  // namespace runner
