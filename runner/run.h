// The runner with its surroundings passed in: arguments, environment and console.
// run_main supplies the real ones (and the interrupt watcher); tests supply their own.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/entry.h"
#include "runner/options.h"

namespace runner {

struct Invocation {
  std::string program;                 // file name of argv[0]: usage text, JUnit classname
  std::vector<std::string_view> args;  // argv[1..]
  EnvironmentLookup environment;
  SuiteSettings suite{};  // the suite's own settings: listed in --help, checked before a run
};

struct Console {
  std::ostream& out;             // the report
  std::ostream& err;             // usage and setup errors
  bool out_is_terminal = false;  // decides --color auto
  // Called once, with the reason, when writing the report fails (a closed pipe, a full
  // disk). run_main's ends the process like an interrupt. If it returns (or is empty), the
  // run goes on unreported and ends with kExitReportFailed.
  std::function<void(std::string_view reason)> report_failed{};
  // Called once, with the error's words, when an exception escapes the run once it has
  // started (memory ran out, say): no fault of the command line. run_main's ends the process
  // like an interrupt, with kExitInternalError. If it returns (or is empty), the run writes
  // "error: internal error: WHAT" on `err` and ends with kExitInternalError.
  std::function<void(std::string_view what)> internal_error{};
  // Called when --color auto finds a terminal, to ready it for colour; false: no colour.
  // Empty: the terminal shows colour as it is.
  std::function<bool()> enable_color{};
  // Asked inside an interrupt before the report's last line: false when `out` would block
  // (a pipe no one reads), and the line is left out. Empty: `out` never blocks.
  std::function<bool()> out_ready{};
};

// Returns kExitSuccess, kExitTestFailed, kExitUsage, kExitReportFailed or
// kExitInternalError, as run_main does. A report file or shard status file that cannot be written
// is reported on `err` as a usage error; a report that cannot be written, as "error: REASON".
int run(const Invocation& invocation, std::span<const Entry> catalogue, const Console& console);

}  // namespace runner
