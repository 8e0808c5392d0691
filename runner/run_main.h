// The runner's one entry point: a command line and a catalogue in, an exit status out.
#pragma once

#include <span>

#include "runner/entry.h"

namespace runner {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitTestFailed = 101;
inline constexpr int kExitUsage = 2;

// Parses the options and filters in argv (argv[0] is the program name), runs the
// selected entries and reports them on standard output. Returns kExitSuccess when no
// selected entry failed, kExitTestFailed when one did, kExitUsage for a bad command line.
// SIGINT/SIGTERM during the run: interrupt cleanups run, then the process exits 130/143.
// Either way the exit cleanups (exit_cleanup.h) run before the end.
int run_main(int argc, const char* const* argv, std::span<const Entry> catalogue);

}  // namespace runner
