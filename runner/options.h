// The runner's command line and environment, parsed into one struct by a pure function.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/output_format.h"
#include "runner/suite_settings.h"

namespace runner {

enum class ColorChoice { automatic, always, never };
enum class IgnoredMode {
  report,  // ignored entries are reported as ignored, not run (the default)
  only,    // --ignored: only the ignored entries, and they run
  include  // --include-ignored: ignored entries run with the others
};

// This process's shard of the selection (TEST_TOTAL_SHARDS/TEST_SHARD_INDEX or the GTEST_ pair).
struct Shard {
  std::size_t index = 0;  // 0 <= index < total
  std::size_t total = 1;
  bool operator==(const Shard&) const = default;
};

struct Options {
  bool help = false;                 // --help/-h: print usage and run nothing
  bool list = false;                 // --list: print the selected entries and run nothing
  std::vector<std::string> filters;  // positional; an entry matching any is selected (none: all)
  bool exact = false;                // --exact: filters and skips match whole names
  std::vector<std::string> skips;    // --skip (repeatable): drop entries matching any
  IgnoredMode ignored = IgnoredMode::report;       // --ignored / --include-ignored
  std::optional<std::size_t> test_threads;         // --test-threads; unset: default_thread_count()
  OutputFormat format = OutputFormat::pretty;      // --format; -q/--quiet is --format terse
  ColorChoice color = ColorChoice::automatic;      // --color
  std::optional<std::string> junit_path;           // --junit, else XML_OUTPUT_FILE
  std::string junit_source;                        // which of the two gave junit_path
  std::size_t repeat = 1;                          // --repeat: rounds to run
  bool keep_going = false;                         // --keep-going: run every round despite failures
  std::optional<Shard> shard;                      // from the environment
  std::optional<std::string> shard_status_file;    // TEST_SHARD_STATUS_FILE: touched when sharding
  bool github_actions = false;                     // GITHUB_ACTIONS=true: annotations
  std::optional<std::string> github_step_summary;  // GITHUB_STEP_SUMMARY, under GitHub Actions
  bool operator==(const Options&) const = default;
};

// A bad command line or environment; `message` says what was wrong, without a prefix.
struct UsageError {
  std::string message;
  bool operator==(const UsageError&) const = default;
};

// Returns the value of an environment variable, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// `args` excludes the program name. Later options override earlier ones, except the
// repeatable --skip and the filters, which accumulate. An environment variable set to
// the empty string counts as unset. NO_COLOR set turns --color auto into never. The
// suite's problem, if any, is reported after the runner's own.
std::variant<Options, UsageError> parse_options(const std::vector<std::string_view>& args,
                                                const EnvironmentLookup& environment,
                                                const SuiteSettings& suite = {});

// The --help text; with SETTINGS, a section that lists them before the exit statuses.
std::string usage_text(std::string_view program, std::span<const SuiteSetting> settings = {});

}  // namespace runner
