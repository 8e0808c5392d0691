// Command-line parsing: positional words first, then the listener's options.
#include "vrel/command_line.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "vrel/agent_id.h"
#include "vrel/errors.h"

namespace vrel {
namespace {

// Turns the argument list into one Invocation or throws a UsageError. parse_command_line looks at
// the first word and hands the rest to parse_poll or parse_live, which check the positional words,
// fill the Invocation and validate the agent id last. The listener's options go through
// take_value, which finds the text of a value, and parse_interval, which converts it. Words taken
// from the user pass through printable before they appear in a message.
constexpr std::string_view kSynopsis =
    "usage: vrel poll AGENT listen [--setup] [--timeout MS] [--pulse-interval MS]\n"
    "       vrel live psyche-download AGENT\n"
    "       vrel --help | --version\n";

// Being noreturn lets callers use it as a final statement, as parse_command_line does for an
// unknown command.
[[noreturn]] void refuse(const std::string& message) {
  throw UsageError(message, true);
}

// Fields not set here keep the defaults of Invocation, so a listen without options gets the
// default timeout and pulse interval.
Invocation invocation_of(Command command, std::string_view agent = {}) {
  Invocation invocation;
  invocation.command = command;
  invocation.agent = std::string(agent);
  return invocation;
}

std::chrono::milliseconds parse_interval(std::string_view option, std::string_view text) {
  std::uint64_t value = 0;
  const auto* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  const auto max = static_cast<std::uint64_t>(kMaxInterval.count());
  // from_chars accepts neither spaces nor a sign for an unsigned value, reports overflow as an
  // error and stops at the first non-digit, so "12x" fails on stop != end. "0" and "86400001"
  // parse but are out of range.
  if (text.empty() || error != std::errc{} || stop != end || value == 0 || value > max) {
    refuse(fmt::format("{} expects a whole number of milliseconds from 1 to {}, got '{}'", option,
                       max, printable(text)));
  }
  return std::chrono::milliseconds{static_cast<std::chrono::milliseconds::rep>(value)};
}

// Reads the value of a valued option given as "--name VALUE" or "--name=VALUE"; advances
// index past what it used. Returns false when argument is not that option.
bool take_value(std::span<const std::string_view> arguments, std::size_t& index,
                std::string_view name, std::string_view& value) {
  const std::string_view argument = arguments[index];
  // The next argument is taken whatever it looks like: in "--timeout --setup" the value is
  // "--setup", which parse_interval then refuses.
  if (argument == name) {
    if (index + 1 >= arguments.size()) refuse(fmt::format("{} needs a value", name));
    // Moves the caller's index onto the value, and the caller's loop then steps past it. For
    // "--timeout 50 --setup" the index goes from 0 to 1 here and to 2 in the loop.
    value = arguments[++index];
    return true;
  }
  // The size test keeps argument[name.size()] in bounds, and the '=' test keeps "--timeouts" from
  // matching. For "--timeout=50" the name has 9 characters and the value starts at 10;
  // "--timeout=" gives an empty value, which parse_interval refuses.
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
    value = argument.substr(name.size() + 1);
    return true;
  }
  return false;
}

void parse_listen_options(std::span<const std::string_view> options, Invocation& invocation) {
  // take_value may advance index inside the body, so this cannot become a range-based loop. A
  // repeated option overwrites the earlier value, so the last one wins.
  for (std::size_t index = 0; index < options.size(); ++index) {
    std::string_view value;
    if (options[index] == "--setup") {
      invocation.setup = true;
    } else if (take_value(options, index, "--timeout", value)) {
      invocation.timeout = parse_interval("--timeout", value);
    } else if (take_value(options, index, "--pulse-interval", value)) {
      invocation.pulse_interval = parse_interval("--pulse-interval", value);
    } else {
      refuse(fmt::format("unknown argument '{}' for poll AGENT listen", printable(options[index])));
    }
  }
}

Invocation parse_poll(std::span<const std::string_view> words) {
  // The word "poll" is already removed: words[0] is the agent, words[1] the subcommand, and
  // options start at 2.
  if (words.size() < 2) refuse("poll needs an agent and a subcommand: poll AGENT listen");
  if (words[1] != "listen") {
    refuse(fmt::format("unknown poll subcommand '{}' (expected listen)", printable(words[1])));
  }
  Invocation invocation = invocation_of(Command::listen, words[0]);
  parse_listen_options(words.subspan(2), invocation);
  // Validation follows option parsing, so when both an option and the id are bad, the option is
  // reported.
  validate_agent_id(invocation.agent);
  return invocation;
}

Invocation parse_live(std::span<const std::string_view> words) {
  // The empty test guards words[0]; a bare "live" and an unknown subcommand get the same message.
  if (words.empty() || words[0] != "psyche-download") {
    refuse("live needs a subcommand: live psyche-download AGENT");
  }
  if (words.size() != 2) refuse("live psyche-download takes exactly one AGENT");
  Invocation invocation = invocation_of(Command::psyche_download, words[1]);
  validate_agent_id(invocation.agent);
  return invocation;
}

}  // namespace

Invocation parse_command_line(std::span<const std::string_view> arguments) {
  if (arguments.empty()) refuse("missing command");
  const std::string_view first = arguments[0];
  const auto rest = arguments.subspan(1);
  const bool help = first == "--help" || first == "-h";
  if ((help || first == "--version") && !rest.empty()) {
    // Only one of the fixed option names can reach this point, so first is printed without
    // escaping.
    refuse(fmt::format("'{}' takes no other arguments", first));
  }
  if (help) return invocation_of(Command::help);
  if (first == "--version") return invocation_of(Command::version);
  if (first == "poll") return parse_poll(rest);
  if (first == "live") return parse_live(rest);
  refuse(fmt::format("unknown command '{}'", printable(first)));
}

std::string_view usage_synopsis() {
  return kSynopsis;
}

std::string help_text() {
  // The placeholders take the synopsis and the two default intervals, so the help follows those
  // constants when they change. The synopsis ends in a newline itself, so the one after its
  // placeholder makes an empty line.
  return fmt::format(
      "{}\n"
      "Commands:\n"
      "  poll AGENT listen       Wait for AGENT's file drops in ./.claude and record each one\n"
      "                          as an event in AGENT's spool. Ends with the first drop or\n"
      "                          after the timeout.\n"
      "    --setup               Also handle drops already waiting when the listener starts.\n"
      "                          A signoff drop older than the start is reported as\n"
      "                          INIT-STALE-SIGNOFF and ignored.\n"
      "    --timeout MS          End after MS milliseconds without a drop (default {}).\n"
      "    --pulse-interval MS   Look at the drops every MS milliseconds (default {}).\n"
      "  live psyche-download AGENT\n"
      "                          Print AGENT's context document (pending drops, commune\n"
      "                          first) and save it as\n"
      "                          DATA/psyches/tracked/agents/AGENT/live_context.md.\n"
      "\n"
      "Files:\n"
      "  ./.claude/AGENT-commune.md, ./.claude/AGENT-signoff.md\n"
      "                          drop files; read, never changed\n"
      "  DATA/vrelery/AGENT-psyche/spool.db\n"
      "                          the psyche's event spool (SQLite)\n"
      "  DATA is $GAV_HOME, or $HOME/.gav when GAV_HOME is unset.\n"
      "\n"
      "AGENT: 1 to 128 letters, digits, '.', '_' or '-', not starting with '.' or '-'.\n"
      "Exit status: 0 success, 1 failure, 2 usage error.\n",
      kSynopsis, kDefaultTimeout.count(), kDefaultPulseInterval.count());
}

std::string_view version_text() {
  return "vrel 0.1.0\n";
}

}  // namespace vrel
