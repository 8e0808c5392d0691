// The runner's one entry point: a command line and a catalogue in, an exit status out.
#pragma once

#include <span>

#include "runner/entry.h"
#include "runner/options.h"

namespace runner {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitTestFailed = 101;
inline constexpr int kExitUsage = 2;
// The report stream failed mid-run (EX_IOERR): the run was ended like an interrupt.
inline constexpr int kExitReportFailed = 74;
// An error of the runner's own once the run had started (EX_SOFTWARE): ended like an
// interrupt.
inline constexpr int kExitInternalError = 70;

// Parses the options and filters in argv (argv[0] is the program name), runs the
// selected entries and reports them on standard output. Returns kExitSuccess when no
// selected entry failed, kExitTestFailed when one did, kExitUsage for a bad command line.
// SIGINT, SIGTERM, SIGHUP or SIGQUIT during the run: interrupt cleanups run, then the process
// exits with 128 + the signal. A report stream that fails (a closed pipe: SIGPIPE is
// ignored meanwhile; a full disk) runs the same cleanups, then exits kExitReportFailed; so
// does an exception that escapes the run once it has started, with kExitInternalError.
// Either way the exit cleanups (cleanups.h) run before the end. SUITE: the suite's own
// settings, listed in --help; their problem is a usage error before anything runs.
int run_main(int argc, const char* const* argv, std::span<const Entry> catalogue,
             SuiteSettings suite = {});

}  // namespace runner
