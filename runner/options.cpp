/*
 * Turns the arguments and the environment into Options, or into a UsageError with the first
 * problem found. parse_options looks for a help request, reads the arguments through two tables of
 * options, and only then the environment, which thus fills in a report path, filter or colour the
 * command line left open. Sharding and the GitHub settings come from the environment alone.
 * Helpers refuse bad input by throwing BadCommandLine, which parse_options catches, so a mistake
 * in the arguments is told before one in the environment.
 */
#include "runner/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace runner {
namespace {

// Thrown while parsing, turned into a UsageError at the boundary.
class BadCommandLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A plain function pointer is enough because the setters capture nothing, and it lets the tables
// be constexpr.
struct Flag {
  std::string_view name;
  void (*apply)(Options&);
};

// The value may be empty, as in "--junit=": each setter decides whether it accepts that.
struct ValueOption {
  std::string_view name;
  void (*apply)(Options&, std::string_view value);
};

// The whole text must be the number. from_chars takes no leading space or sign, stops at the "x"
// of "4x", which the comparison with END catches, and gives an error for a number too large for
// size_t. The minimum is checked last: "0" is refused for --repeat, whose minimum is 1.
std::size_t parse_count(std::string_view option, std::string_view text, std::size_t minimum) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < minimum) {
    throw BadCommandLine(
        fmt::format("{} expects a whole number >= {}, got '{}'", option, minimum, text));
  }
  return value;
}

// The report mode stands for "not chosen yet". Giving the same option twice is accepted; giving
// both is refused in either order.
void set_ignored_mode(Options& options, IgnoredMode mode) {
  if (options.ignored != IgnoredMode::report && options.ignored != mode) {
    throw BadCommandLine("--ignored and --include-ignored cannot be combined");
  }
  options.ignored = mode;
}

// Names are matched whole, so "-qq" is unknown. -q, --quiet and --format write the same field: the
// last one on the line wins.
constexpr Flag kFlags[] = {
    {"--list", [](Options& o) { o.list = true; }},
    {"--exact", [](Options& o) { o.exact = true; }},
    {"--ignored", [](Options& o) { set_ignored_mode(o, IgnoredMode::only); }},
    {"--include-ignored", [](Options& o) { set_ignored_mode(o, IgnoredMode::include); }},
    {"-q", [](Options& o) { o.format = OutputFormat::terse; }},
    {"--quiet", [](Options& o) { o.format = OutputFormat::terse; }},
    {"--keep-going", [](Options& o) { o.keep_going = true; }},
};

// --skip adds to a list; the other options overwrite, so their last use counts. A setter is not
// told the option's name, hence its repetition in the messages.
constexpr ValueOption kValueOptions[] = {
    {"--skip", [](Options& o, std::string_view v) { o.skips.emplace_back(v); }},
    {"--test-threads",
     [](Options& o, std::string_view v) { o.test_threads = parse_count("--test-threads", v, 1); }},
    {"--repeat", [](Options& o, std::string_view v) { o.repeat = parse_count("--repeat", v, 1); }},
    {"--junit",
     [](Options& o, std::string_view v) {
       // An empty path would still count as given and keep XML_OUTPUT_FILE from being read.
       if (v.empty()) throw BadCommandLine("--junit expects a file path");
       o.junit_path = std::string(v);
       o.junit_source = "--junit";
     }},
    {"--color",
     [](Options& o, std::string_view v) {
       // With auto, NO_COLOR can still turn colour off when the environment is read; always and
       // never settle the choice here.
       if (v == "auto") {
         o.color = ColorChoice::automatic;
       } else if (v == "always") {
         o.color = ColorChoice::always;
       } else if (v == "never") {
         o.color = ColorChoice::never;
       } else {
         throw BadCommandLine(fmt::format("--color expects auto, always or never, got '{}'", v));
       }
     }},
    {"--format",
     [](Options& o, std::string_view v) {
       if (v == "pretty") {
         o.format = OutputFormat::pretty;
       } else if (v == "terse") {
         o.format = OutputFormat::terse;
       } else if (v == "json") {
         o.format = OutputFormat::json;
       } else {
         throw BadCommandLine(fmt::format("--format expects pretty, terse or json, got '{}'", v));
       }
     }},
};

// The return type follows the table, a pointer to its Flag or ValueOption. It points into the
// table itself, so TABLE must outlive it; nullptr when no name matches.
template <typename Table>
auto find_option(const Table& table, std::string_view name) -> decltype(&table[0]) {
  auto it = std::find_if(std::begin(table), std::end(table),
                         [name](const auto& option) { return option.name == name; });
  return it == std::end(table) ? nullptr : &*it;
}

bool is_help(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// --help anywhere before "--" wins over everything else on the line.
bool asks_for_help(const std::vector<std::string_view>& args) {
  // Without "--" the search covers the whole line. It does not know which arguments are values, so
  // "--skip --help" asks for help too.
  auto options_end = std::find(args.begin(), args.end(), "--");
  return std::any_of(args.begin(), options_end, is_help);
}

// Applies the option at args[i]; returns the index of the next unread argument.
std::size_t apply_option(const std::vector<std::string_view>& args, std::size_t i,
                         Options& options) {
  std::string_view arg = args[i];
  // Only the first "=" splits: "--skip=a=b" gives the name "--skip" and the value "a=b". Without
  // one, equals is npos and the name is the whole argument.
  std::size_t equals = arg.find('=');
  std::string_view name = arg.substr(0, equals);
  if (const Flag* flag = find_option(kFlags, name)) {
    // Even an empty value is refused for a flag, as in "--list=".
    if (equals != std::string_view::npos) {
      throw BadCommandLine(fmt::format("option '{}' takes no value", name));
    }
    flag->apply(options);
    return i + 1;
  }
  const ValueOption* option = find_option(kValueOptions, name);
  if (option == nullptr) throw BadCommandLine(fmt::format("unknown option '{}'", arg));
  if (equals != std::string_view::npos) {
    option->apply(options, arg.substr(equals + 1));
    return i + 1;
  }
  // The next argument is the value whatever it looks like: in "--skip -- x" the text to skip is
  // "--", and x is a filter.
  if (i + 1 == args.size()) throw BadCommandLine(fmt::format("option '{}' needs a value", name));
  option->apply(options, args[i + 1]);
  return i + 2;
}

void parse_arguments(const std::vector<std::string_view>& args, Options& options) {
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size();) {
    std::string_view arg = args[i];
    // Only the first "--" is a separator; everything after it is a filter, even with a leading
    // dash: "a -- --list" gives the filters "a" and "--list". Before it, a lone "-" goes to
    // apply_option and is refused as unknown.
    if (!options_ended && arg == "--") {
      options_ended = true;
      ++i;
    } else if (!options_ended && arg.starts_with('-')) {
      i = apply_option(args, i, options);
    } else {
      options.filters.emplace_back(arg);
      ++i;
    }
  }
}

// A variable set to nothing counts as unset, so callers need only one test.
std::optional<std::string> lookup(const EnvironmentLookup& environment, std::string_view name) {
  std::optional<std::string> value = environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Neither variable set means no sharding; one alone is an error, so that a half-configured run
// does not pass for a whole one. The index counts from 0: a total of 3 allows 0, 1 and 2, and 3 is
// refused.
std::optional<Shard> shard_from(const EnvironmentLookup& environment, std::string_view prefix) {
  std::string total_name = fmt::format("{}TOTAL_SHARDS", prefix);
  std::string index_name = fmt::format("{}SHARD_INDEX", prefix);
  std::optional<std::string> total = lookup(environment, total_name);
  std::optional<std::string> index = lookup(environment, index_name);
  if (!total && !index) return std::nullopt;
  if (!total || !index) {
    throw BadCommandLine(fmt::format("{} and {} must be set together", total_name, index_name));
  }
  // Braced initialisers are evaluated left to right, so a bad index is reported before a bad
  // total.
  Shard shard{parse_count(index_name, *index, 0), parse_count(total_name, *total, 1)};
  if (shard.index >= shard.total) {
    throw BadCommandLine(
        fmt::format("{}={} is not below {}={}", index_name, shard.index, total_name, shard.total));
  }
  return shard;
}

// Must run after parse_arguments, since it tests which options are still open.
void apply_environment(const EnvironmentLookup& environment, Options& options) {
  options.shard = shard_from(environment, "TEST_");
  // The second pair is read only when neither variable of the first is set; half of the first pair
  // has thrown by now.
  if (!options.shard) options.shard = shard_from(environment, "GTEST_");
  if (options.shard) options.shard_status_file = lookup(environment, "TEST_SHARD_STATUS_FILE");
  if (!options.junit_path) {
    options.junit_path = lookup(environment, "XML_OUTPUT_FILE");
    if (options.junit_path) options.junit_source = "XML_OUTPUT_FILE";
  }
  // An unset variable compares unequal, and so does any other spelling, such as "1" or "TRUE".
  options.github_actions = lookup(environment, "GITHUB_ACTIONS") == "true";
  if (options.github_actions) {
    options.github_step_summary = lookup(environment, "GITHUB_STEP_SUMMARY");
  }
  if (options.filters.empty()) {
    // The value becomes one filter as it stands; it is not split.
    if (auto filter = lookup(environment, "TESTBRIDGE_TEST_ONLY")) {
      options.filters.push_back(std::move(*filter));
    }
  }
  // The no-color.org convention: a wish for no colour, unless asked for outright.
  if (options.color == ColorChoice::automatic && lookup(environment, "NO_COLOR")) {
    options.color = ColorChoice::never;
  }
}

// The suite's settings after the runner's own environment variables, their meanings lined
// up two spaces after the longest name.
std::string settings_section(std::span<const SuiteSetting> settings) {
  if (settings.empty()) return {};
  std::size_t width = 0;
  // Names of 4 and 9 characters give a width of 11, so the padding is 7 and 2 spaces.
  for (const SuiteSetting& setting : settings) width = std::max(width, setting.name.size() + 2);
  std::string text = "Suite settings (environment):\n";
  for (const SuiteSetting& setting : settings) {
    text += fmt::format("    {:<{}}{}\n", setting.name, width, setting.meaning);
  }
  // The blank line parts the section from the exit status text that usage_text puts right after
  // it; without settings there is no extra gap.
  return text + "\n";
}

}  // namespace

std::variant<Options, UsageError> parse_options(const std::vector<std::string_view>& args,
                                                const EnvironmentLookup& environment,
                                                const SuiteSettings& suite) {
  Options options;
  // Returned before anything is parsed, so a mistake in the arguments, the environment or the
  // suite's settings cannot hide the help. The other options keep their defaults.
  if (asks_for_help(args)) {
    options.help = true;
    return options;
  }
  try {
    parse_arguments(args, options);
    apply_environment(environment, options);
    // Told last, only when the arguments and the environment were accepted.
    if (suite.problem) throw BadCommandLine(*suite.problem);
  } catch (const BadCommandLine& error) {
    return UsageError{error.what()};
  }
  return options;
}

// The text is a format string: a literal brace in it must be doubled. It is not made from the
// option tables, so a change to them has to be repeated here.
std::string usage_text(std::string_view program, std::span<const SuiteSetting> settings) {
  return fmt::format(
      R"(Usage: {} [OPTIONS] [FILTERS...]

Runs the entries whose name contains any of FILTERS (all entries when none is given).

Options:
    --exact             filters and --skip match whole names instead of substrings
    --skip TEXT         leave out entries whose name contains TEXT (repeatable)
    --ignored           run only the ignored entries
    --include-ignored   run the ignored entries along with the others
    --list              list the selected entries and run nothing
    --test-threads N    run at most N entries at a time (default: 4 per hardware thread)
    --repeat N          run the selection N rounds, stopping after a round with a failure
    --keep-going        with --repeat, run every round even after failures
    -q, --quiet         one character per entry (same as --format terse)
    --format FORMAT     pretty, terse or json (one JSON object per line)
    --color WHEN        auto (only on a terminal), always or never
    --junit PATH        also write a JUnit XML report to PATH
    -h, --help          print this text

Environment:
    TEST_TOTAL_SHARDS, TEST_SHARD_INDEX   run one shard of the selection
                                          (or GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX)
    TEST_SHARD_STATUS_FILE                created when sharding is in effect
    XML_OUTPUT_FILE                       JUnit report path when --junit is not given
    TESTBRIDGE_TEST_ONLY                  filter used when no FILTERS are given
    NO_COLOR                              set and not empty: no colour with --color auto
    GITHUB_ACTIONS=true                   annotations for GitHub after the report
    GITHUB_STEP_SUMMARY                   with it, a Markdown summary appended there

{}Exit status: 0 when no selected entry failed, 101 when one did, 2 for a bad command line,
70 for an internal error once the run had started, 74 when the report could not be written
(a closed pipe, a full disk), 128 + the signal when interrupted by SIGINT, SIGTERM, SIGHUP or
SIGQUIT (on Windows the console's events give the same: Ctrl+C 130, Ctrl+Break 131, the
console closed 129, logoff or shutdown 143).
)",
      program, settings_section(settings));
}

}  // namespace runner
