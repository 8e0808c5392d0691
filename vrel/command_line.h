// The vrel command line: its grammar, parsed into one struct, and its usage text.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace vrel {

enum class Command {
  help,             // vrel --help
  version,          // vrel --version
  listen,           // vrel poll AGENT listen [--setup] [--timeout MS] [--pulse-interval MS]
  psyche_download,  // vrel live psyche-download AGENT
};

inline constexpr std::chrono::milliseconds kDefaultTimeout{800};
inline constexpr std::chrono::milliseconds kDefaultPulseInterval{100};
// Longest accepted --timeout and --pulse-interval: a day.
inline constexpr std::chrono::milliseconds kMaxInterval{86'400'000};

struct Invocation {
  Command command = Command::help;
  std::string agent;   // validated agent id (listen, psyche_download)
  bool setup = false;  // listen: handle drops already waiting at start
  std::chrono::milliseconds timeout = kDefaultTimeout;  // listen: quiet time before ending
  std::chrono::milliseconds pulse_interval = kDefaultPulseInterval;  // listen: time between looks
};

// Parses the arguments after the program name. Throws UsageError for anything that is
// not a command above, including an invalid agent id.
Invocation parse_command_line(std::span<const std::string_view> arguments);

// The synopsis printed with usage errors.
std::string_view usage_synopsis();
// The full --help text.
std::string help_text();
std::string_view version_text();

}  // namespace vrel
