#include "runner/run_main.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "runner/exit_cleanup.h"
#include "runner/interrupt_watcher.h"
#include "runner/run.h"

namespace runner {
namespace {

std::optional<std::string> getenv_lookup(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Invocation invocation_from(int argc, const char* const* argv) {
  std::span<const char* const> arguments(argv, static_cast<std::size_t>(std::max(argc, 0)));
  Invocation invocation;
  invocation.program = arguments.empty() ? "tests" : std::filesystem::path(arguments[0]).filename();
  if (!arguments.empty()) invocation.args.assign(arguments.begin() + 1, arguments.end());
  invocation.environment = getenv_lookup;
  return invocation;
}

}  // namespace

int run_main(int argc, const char* const* argv, std::span<const Entry> catalogue) {
  try {
    InterruptWatcher watcher;  // first: every thread the run starts inherits its signal block
    Console console{std::cout, std::cerr, isatty(STDOUT_FILENO) == 1, [](std::string_view reason) {
                      exit_after_cleanups(fmt::format("error: {}; cleaning up", reason),
                                          kExitReportFailed);
                    }};
    const int status = run(invocation_from(argc, argv), catalogue, console);
    run_exit_cleanups();  // while the watcher lives: a signal now waits for them
    return status;
  } catch (const std::exception& error) {
    fmt::print(stderr, "error: {}\n", error.what());
    run_exit_cleanups();
    return kExitUsage;
  }
}

}  // namespace runner
