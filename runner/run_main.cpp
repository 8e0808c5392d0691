#include "runner/run_main.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>

#include "base/path_text.h"
#include "leftovers/process_lifetime.h"
#include "runner/environment.h"
#include "runner/exit_after_cleanups.h"
#include "runner/exit_status.h"
#include "runner/interrupt_watcher.h"
#include "runner/process_setup.h"
#include "runner/report/terminal.h"
#include "runner/run.h"

namespace runner {
namespace {

// `arguments` outlives the invocation, whose args view it.
Invocation invocation_from(const std::vector<std::string>& arguments, SuiteSettings suite) {
  Invocation invocation;
  invocation.program =
      arguments.empty() ? "tests" : base::path_text(base::path_from_text(arguments[0]).filename());
  if (!arguments.empty()) invocation.args.assign(arguments.begin() + 1, arguments.end());
  invocation.environment = environment_variable;
  invocation.suite = std::move(suite);
  return invocation;
}

}  // namespace

int run_main(int argc, const char* const* argv, std::span<const Entry> catalogue,
             SuiteSettings suite) {
  // First of all: the guardian must start before any thread does.
  std::optional<leftovers::ProcessLifetime> lifetime =
      leftovers::ProcessLifetime::begin(argc, argv);
  if (!lifetime) return 0;  // the runner's guardian, not the suite
  try {
    use_binary_standard_streams();  // the report's bytes as they are, "\n" included
    quiet_crash_dialogs();
    const std::vector<std::string> arguments = command_line_arguments(argc, argv);
    InterruptWatcher watcher;  // first: every thread the run starts inherits its signal block
    Console console{
        std::cout,
        std::cerr,
        stdout_is_terminal(),
        [](std::string_view reason) {
          exit_after_cleanups(fmt::format("error: {}; cleaning up", reason), kExitReportFailed,
                              fmt::format("interrupted: {}", reason));
        },
        [](std::string_view what) {
          exit_after_cleanups(fmt::format("error: internal error: {}; cleaning up", what),
                              kExitInternalError, fmt::format("internal error: {}", what));
        },
        enable_terminal_color,
        stdout_takes_a_line_now};
    const int status = run(invocation_from(arguments, std::move(suite)), catalogue, console);
    lifetime->end();  // while the watcher lives: a signal now waits for the exit cleanups
    return status;
  } catch (const std::exception& error) {
    fmt::print(stderr, "error: {}\n", error.what());
    return kExitUsage;  // the lifetime ends after the line
  }
}

}  // namespace runner
