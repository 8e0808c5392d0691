// The exit statuses of a run, besides 128 + the signal that interrupted it.
#pragma once

namespace runner {

// No selected entry failed (none selected, a listing).
inline constexpr int kExitSuccess = 0;
// A selected entry failed.
inline constexpr int kExitTestFailed = 101;
// A bad command line or suite setting, before anything runs.
inline constexpr int kExitUsage = 2;
// The report stream failed mid-run (EX_IOERR): the run was ended like an interrupt.
inline constexpr int kExitReportFailed = 74;
// The runner's own error once the run had started (EX_SOFTWARE): ended like an interrupt.
inline constexpr int kExitInternalError = 70;

}  // namespace runner
