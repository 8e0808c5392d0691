// The runner's one entry point: a command line and a catalogue in, an exit status out.
#pragma once

#include <span>

#include "runner/entry.h"
#include "runner/options.h"

namespace runner {

// Parses the options and filters in argv (argv[0] is the program name), runs the
// selected entries and reports them on standard output. Returns (exit_status.h) kExitSuccess
// when no selected entry failed, kExitTestFailed when one did, kExitUsage for a bad command line.
// SIGINT, SIGTERM, SIGHUP or SIGQUIT during the run: interrupt cleanups run, then the process
// exits with 128 + the signal. A report stream that fails (a closed pipe: SIGPIPE is
// ignored meanwhile; a full disk) runs the same cleanups, then exits kExitReportFailed; so
// does an exception that escapes the run once it has started, with kExitInternalError.
// Either way the exit cleanups (cleanups.h) run before the end. SUITE: the suite's own
// settings, listed in --help; their problem is a usage error before anything runs.
int run_main(int argc, const char* const* argv, std::span<const Entry> catalogue,
             SuiteSettings suite = {});

}  // namespace runner
