// Dispatch from the parsed command line to the commands, and the one place errors turn
// into messages and exit statuses.
#include "vrel/application.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "vrel/agent_id.h"
#include "vrel/command_line.h"
#include "vrel/data_home.h"
#include "vrel/errors.h"
#include "vrel/listener.h"
#include "vrel/psyche_download.h"
#include "vrel/spool.h"

namespace vrel {
namespace {

// Turns a parsed command into a call and its outcome into an exit status. run_vrel parses the
// arguments and passes the Invocation to run_command, which prints text itself or calls the
// listener or the download with paths taken from the environment and the current directory.
// Exceptions from parsing and from running both end in run_vrel, where a usage error gives one
// status and other standard exceptions another.
int run_command(const Invocation& invocation) {
  switch (invocation.command) {
    case Command::help:
      fmt::print(stdout, "{}", help_text());
      // Output is buffered, so a full disk or closed pipe may show up only at the flush; checking
      // it turns lost text into a failure status.
      return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    case Command::version:
      fmt::print(stdout, "{}", version_text());
      return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    case Command::listen:
      return run_listener({.agent = invocation.agent,
                           .work_directory = std::filesystem::current_path(),
                           .spool = spool_path(data_home(), psyche_of(invocation.agent)),
                           .setup = invocation.setup,
                           .timeout = invocation.timeout,
                           .pulse_interval = invocation.pulse_interval},
                          stderr);
    case Command::psyche_download:
      return run_psyche_download(invocation.agent, data_home(), std::filesystem::current_path(),
                                 stderr);
  }
  // Every enumerator returns above, so this is reached only by a value outside the enumeration.
  return kExitFailure;
}

}  // namespace

int run_vrel(std::span<const std::string_view> arguments) {
  try {
    return run_command(parse_command_line(arguments));
  } catch (const UsageError& error) {
    fmt::print(stderr, "vrel: {}\n", error.what());
    if (error.show_usage()) fmt::print(stderr, "{}Try 'vrel --help' for more.\n", usage_synopsis());
    return kExitUsage;
  } catch (const std::exception& error) {
    fmt::print(stderr, "vrel: error: {}\n", error.what());
    return kExitFailure;
  }
}

}  // namespace vrel
