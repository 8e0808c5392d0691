/*
 * Builds the suite's Settings from environment variables, or gives back the text of the first
 * problem met. Settings that can be wrong are read by helpers returning either a value or a
 * problem, and read_settings passes a problem on at once, dropping what it had filled in. The
 * order matters: the time scale is read before the leak timeout it stretches, and the
 * instrumentation before the confinement, which needs the folders the coverage profiles go to. The
 * remaining functions serve the run itself: counting profiles, removing earlier outputs and
 * scaling time limits.
 */
#include "tests/suite_settings.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>

#include "base/path_text.h"
#include "fixtures/sandbox_home.h"
#include "fixtures/whole_outputs.h"
#include "process/program_search.h"
#include "runner/note.h"

namespace suite_settings {
namespace {

// An empty value counts as unset, as with the runner's own variables.
std::optional<std::string> lookup(const runner::EnvironmentLookup& environment,
                                  std::string_view name) {
  // With empty turned into unset here, a caller's default applies to both, and a loop over two
  // variables moves on to the second when the first is empty.
  std::optional<std::string> value = environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The whole text as a finite number in (0, kLargestTimeScale]; nothing otherwise.
std::optional<double> time_scale_from(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The parse must end at the last character, so "2x" is refused, and "1e999" fails as out of
  // range. from_chars does accept "nan", which would pass both comparisons below, since any
  // comparison with it is false; hence the test for a finite value.
  if (error != std::errc() || stop != end) return std::nullopt;
  if (!std::isfinite(value) || value <= 0 || value > kLargestTimeScale) return std::nullopt;
  return value;
}

// The output folder with the variable that gave it (an empty path: none), and what is wrong
// with it.
std::variant<runner::WritablePlace, std::string> output_directory_from(
    const runner::EnvironmentLookup& environment) {
  for (const std::string_view name :
       {fixtures::kOutputDirectoryVariable, fixtures::kUndeclaredOutputsVariable}) {
    const std::optional<std::string> text = lookup(environment, name);
    // The first variable that is set decides. If its path is relative the result is a problem,
    // even when the second variable holds a usable path.
    if (!text) continue;
    std::filesystem::path directory = base::path_from_text(*text);
    if (!directory.is_absolute()) {
      return fmt::format("{} expects an absolute path, got '{}'", name, *text);
    }
    return runner::WritablePlace{std::string(name), std::move(directory)};
  }
  return runner::WritablePlace{};
}

// The wrapper's words, its program made absolute, or what is wrong with them.
std::variant<std::vector<std::string>, std::string> wrapper_from(
    const runner::EnvironmentLookup& environment) {
  const std::optional<std::string> text = lookup(environment, kWrapperVariable);
  if (!text) return std::vector<std::string>{};
  process::SplitWords split = process::split_command_words(*text);
  if (const auto* problem = std::get_if<std::string>(&split)) {
    return fmt::format("{} cannot be split into words: {}, in '{}'", kWrapperVariable, *problem,
                       *text);
  }
  auto words = std::get<std::vector<std::string>>(std::move(split));
  if (words.empty()) return fmt::format("{} names no program: '{}'", kWrapperVariable, *text);
  // PATH is fetched directly, not through lookup, so an empty value reaches the search as empty
  // and not as unset. Only the first word is replaced by what is found; the arguments stay as
  // split.
  const std::optional<std::filesystem::path> program =
      process::find_program(words.front(), environment("PATH"));
  if (!program) {
    return fmt::format("{} names a program that was not found (or may not be run): '{}'",
                       kWrapperVariable, words.front());
  }
  words.front() = base::path_text(*program);
  return words;
}

// Whether reports fail the scenario, or what is wrong with the setting.
std::variant<bool, std::string> reports_fail_from(const runner::EnvironmentLookup& environment) {
  const std::optional<std::string> text = lookup(environment, kReportsVariable);
  // Unset means that reports do fail the scenario, the opposite of the default for leaks. The
  // match is exact, so "Fail" is a problem.
  if (!text || *text == "fail") return true;
  if (*text == "ignore") return false;
  return fmt::format("{} expects 'fail' or 'ignore', got '{}'", kReportsVariable, *text);
}

// Whether a leak fails its scenario, or what is wrong with the setting.
std::variant<bool, std::string> leaks_fail_from(const runner::EnvironmentLookup& environment) {
  const std::optional<std::string> text = lookup(environment, kLeaksVariable);
  if (!text || *text == "report") return false;
  if (*text == "fail") return true;
  return fmt::format("{} expects 'report' or 'fail', got '{}'", kLeaksVariable, *text);
}

// The coverage folder with the variable that gave it (an empty path: none), or what is wrong
// with it.
std::variant<runner::WritablePlace, std::string> coverage_folder_from(
    const runner::EnvironmentLookup& environment) {
  for (const std::string_view name : {kCoverageVariable, kBazelCoverageVariable}) {
    const std::optional<std::string> text = lookup(environment, name);
    if (!text) continue;
    std::filesystem::path folder = base::path_from_text(*text);
    if (!folder.is_absolute()) {
      return fmt::format("{} expects an absolute path, got '{}'", name, *text);
    }
    return runner::WritablePlace{std::string(name), std::move(folder)};
  }
  return runner::WritablePlace{};
}

// The product's coverage settings: the suite's own LLVM_PROFILE_FILE kept when absolute
// (else the folder's pattern, or the relative one made absolute), GCOV_PREFIX made absolute;
// and where the profiles land, to count them.
void place_profiles(const runner::EnvironmentLookup& environment,
                    const std::filesystem::path& working_directory, Settings& settings) {
  fixtures::Instrumentation& instrumentation = settings.instrumentation;
  // Gives a path only when the variable needs rewriting: unset and already absolute both give
  // nothing. With the working directory /w, "p/a.profraw" becomes /w/p/a.profraw.
  const auto relative = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    const std::optional<std::string> text = lookup(environment, name);
    if (!text) return std::nullopt;
    const std::filesystem::path path = base::path_from_text(*text);
    if (path.is_absolute()) return std::nullopt;
    return working_directory / path;
  };
  const std::optional<std::string> profile_file =
      lookup(environment, fixtures::kProfileFileVariable);
  const std::filesystem::path given =
      profile_file ? base::path_from_text(*profile_file) : std::filesystem::path();
  // With a coverage folder, an absolute profile file takes precedence over it, while a relative or
  // unset one yields to the folder. Without a coverage folder, a relative profile file is made
  // absolute and profile_folder is left as it was.
  if (!instrumentation.coverage_folder.empty()) {
    if (given.is_absolute()) {
      instrumentation.coverage_folder.clear();  // the suite's own pattern says where
      const std::filesystem::path parent = given.parent_path();
      // A pattern in the file name does no harm, but one in a folder name means the real folder is
      // not known here. So /p/%p.profraw is counted in /p, while /p/%p/a.profraw leaves
      // profile_folder unset.
      if (base::path_text(parent).find('%') == std::string::npos) settings.profile_folder = parent;
    } else {
      settings.profile_folder = instrumentation.coverage_folder;
    }
  } else if (auto absolute = relative(fixtures::kProfileFileVariable)) {
    instrumentation.environment.push_back(
        {std::string(fixtures::kProfileFileVariable), base::path_text(*absolute)});
  }
  if (auto absolute = relative(fixtures::kGcovPrefixVariable)) {
    instrumentation.environment.push_back(
        {std::string(fixtures::kGcovPrefixVariable), base::path_text(*absolute)});
  }
}

// Reads the instrumentation's settings into SETTINGS; what is wrong, if anything.
std::optional<std::string> read_instrumentation(const runner::EnvironmentLookup& environment,
                                                const std::filesystem::path& working_directory,
                                                Settings& settings) {
  auto wrapper = wrapper_from(environment);
  if (auto* problem = std::get_if<std::string>(&wrapper)) return std::move(*problem);
  settings.instrumentation.wrapper = std::get<std::vector<std::string>>(std::move(wrapper));
  const auto reports_fail = reports_fail_from(environment);
  if (const auto* problem = std::get_if<std::string>(&reports_fail)) return *problem;
  settings.instrumentation.reports_fail = std::get<bool>(reports_fail);
  auto folder = coverage_folder_from(environment);
  if (auto* problem = std::get_if<std::string>(&folder)) return std::move(*problem);
  auto& place = std::get<runner::WritablePlace>(folder);
  // Copied before the place is moved into the list on the next line. place_profiles comes last
  // because it reads this folder and may clear it.
  settings.instrumentation.coverage_folder = place.path;
  if (!place.path.empty()) settings.places.push_back(std::move(place));
  place_profiles(environment, working_directory, settings);
  return std::nullopt;
}

// The folders the product's coverage profiles go to: the coverage folder, the folder of an
// absolute LLVM_PROFILE_FILE up to its first pattern, GCOV_PREFIX.
std::vector<std::filesystem::path> coverage_destinations(
    const runner::EnvironmentLookup& environment, const Settings& settings) {
  std::vector<std::filesystem::path> folders;
  // Read from the environment again, not from the settings, because place_profiles clears
  // coverage_folder when an absolute profile file takes over. As in coverage_folder_from, the
  // first variable set is the one used.
  for (const std::string_view name : {kCoverageVariable, kBazelCoverageVariable}) {
    if (const auto text = lookup(environment, name)) {
      folders.push_back(base::path_from_text(*text));
      break;
    }
  }
  // What the product sees: the suite's value made absolute, else its own when absolute.
  const auto seen = [&](std::string_view name) -> std::filesystem::path {
    for (const process::EnvironmentVariable& set : settings.instrumentation.environment) {
      if (set.name == name) return base::path_from_text(set.value);
    }
    const std::filesystem::path own = base::path_from_text(lookup(environment, name).value_or(""));
    return own.is_absolute() ? own : std::filesystem::path();
  };
  std::filesystem::path profile_folder;
  // Parts are joined until one contains a pattern: /out/run-%p/x/a.profraw gives /out. An unset or
  // still relative profile file has an empty parent here, so no folder is added for it.
  for (const std::filesystem::path& part : seen(fixtures::kProfileFileVariable).parent_path()) {
    if (base::path_text(part).find('%') != std::string::npos) break;
    profile_folder /= part;
  }
  if (!profile_folder.empty()) folders.push_back(std::move(profile_folder));
  if (auto prefix = seen(fixtures::kGcovPrefixVariable); !prefix.empty()) {
    folders.push_back(std::move(prefix));
  }
  return folders;
}

}  // namespace

std::size_t count_profiles(const std::filesystem::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  // Both the opening and each step report through the error code instead of throwing. A folder
  // that is missing or cannot be opened counts as 0, and a failure midway returns the count so
  // far. Subfolders are not entered.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".profraw") ++count;
  }
  return count;
}

runner::EntryStartHook earlier_outputs_removal(const std::filesystem::path& output_directory) {
  // Without an output folder there is nothing to remove, so the hook is empty. Otherwise the hook
  // holds its own copy of the folder, since it is called after this function has returned.
  if (output_directory.empty()) return {};
  return [output_directory](std::string_view entry, std::optional<std::size_t> round) {
    const std::filesystem::path folder = output_directory / base::path_from_text(entry);
    for (const std::string& left : fixtures::remove_earlier_whole_outputs(folder, round)) {
      runner::attach_notice("an earlier run's whole output is still there: " + left);
    }
  };
}

std::string profiles_text(std::size_t count) {
  return fmt::format("{} profile{}", count, count == 1 ? "" : "s");
}

std::variant<Settings, std::string> read_settings(const runner::EnvironmentLookup& environment,
                                                  std::string_view built_in_product,
                                                  const std::filesystem::path& working_directory,
                                                  const process::ConfinementSupport& support) {
  Settings settings;
  settings.product = lookup(environment, kProductVariable).value_or(std::string(built_in_product));
  settings.product_path = base::path_from_text(settings.product);
  if (!settings.product_path.is_absolute()) {
    return fmt::format("{} expects an absolute path, got '{}'", kProductVariable, settings.product);
  }
  if (const auto text = lookup(environment, kTimeScaleVariable)) {
    const std::optional<double> scale = time_scale_from(*text);
    if (!scale) {
      return fmt::format("{} expects a number above 0 and at most {}, got '{}'", kTimeScaleVariable,
                         kLargestTimeScale, *text);
    }
    settings.time_scale = *scale;
  }
  // The default leak timeout is stretched by the scale just read, so this has to follow the block
  // above.
  settings.leaks.timeout = scaled(fixtures::LeakPolicy{}.timeout, settings.time_scale);
  const auto leaks_fail = leaks_fail_from(environment);
  if (const auto* problem = std::get_if<std::string>(&leaks_fail)) return *problem;
  settings.leaks.fails = std::get<bool>(leaks_fail);
  // The value is only checked here, not stored in the settings; unset is accepted.
  if (const auto keep = lookup(environment, fixtures::kKeepSandboxVariable);
      keep && *keep != "0" && *keep != "1") {
    return fmt::format(
        "{} expects 1 (keep a failed scenario's sandbox home) or 0 (delete it), "
        "got '{}'",
        fixtures::kKeepSandboxVariable, *keep);
  }
  auto directory = output_directory_from(environment);
  if (auto* problem = std::get_if<std::string>(&directory)) return std::move(*problem);
  auto& outputs = std::get<runner::WritablePlace>(directory);
  settings.output_directory = outputs.path;
  if (!outputs.path.empty()) settings.places.push_back(std::move(outputs));
  if (auto problem = read_instrumentation(environment, working_directory, settings)) {
    return std::move(*problem);
  }
  // coverage_destinations looks at the variables place_profiles rewrote, so it must run after
  // read_instrumentation, or a relative path made absolute would be missed.
  auto confinement =
      read_confinement(environment, support, coverage_destinations(environment, settings));
  if (auto* problem = std::get_if<std::string>(&confinement)) return std::move(*problem);
  settings.confinement = std::get<ConfinementSetting>(std::move(confinement));
  return settings;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit, double scale) {
  // Computed in fractions of a millisecond and then rounded up, so a positive limit with a
  // positive scale does not shrink to zero: 5 ms at 0.5 is 2.5 and becomes 3 ms, and 1 ms at 0.01
  // stays 1 ms.
  const std::chrono::duration<double, std::milli> exact = limit * scale;
  return std::chrono::ceil<std::chrono::milliseconds>(exact);
}

}  // namespace suite_settings
