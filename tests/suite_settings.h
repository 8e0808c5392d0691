// The suite's own settings, read from its environment before anything runs: which product
// it judges (VREL_EXE, else the one compiled in), how far the product runs' time limits
// stretch for a slow build (FILE_DROP_TIME_SCALE), where a failed scenario's whole
// outputs go (FILE_DROP_OUTPUT_DIR, else TEST_UNDECLARED_OUTPUTS_DIR) and whether its
// sandbox home is kept (FILE_DROP_KEEP_SANDBOX); and how an instrumented product runs: under
// a wrapper (FILE_DROP_PRODUCT_WRAPPER), whether its sanitizers' and Valgrind's reports fail
// (FILE_DROP_PRODUCT_REPORTS), where its coverage profiles go (FILE_DROP_COVERAGE_DIR, else
// COVERAGE_DIR); and whether a process the product leaves fails its scenario
// (FILE_DROP_LEAKS).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fixtures/instrumentation.h"
#include "fixtures/product_run.h"
#include "runner/options.h"
#include "tests/confinement_setting.h"

namespace suite_settings {

inline constexpr std::string_view kProductVariable = "VREL_EXE";
inline constexpr std::string_view kTimeScaleVariable = fixtures::kTimeScaleVariable;
inline constexpr std::string_view kWrapperVariable = "FILE_DROP_PRODUCT_WRAPPER";
inline constexpr std::string_view kReportsVariable = "FILE_DROP_PRODUCT_REPORTS";
inline constexpr std::string_view kCoverageVariable = "FILE_DROP_COVERAGE_DIR";
inline constexpr std::string_view kBazelCoverageVariable = "COVERAGE_DIR";
inline constexpr std::string_view kLeaksVariable = "FILE_DROP_LEAKS";
// Above this a scaled limit stops meaning anything (15 s becomes over four hours) and
// could no longer be counted in milliseconds.
inline constexpr double kLargestTimeScale = 1000;

struct Settings {
  std::string product;                 // UTF-8, as given or compiled in
  std::filesystem::path product_path;  // the same, made a path from UTF-8
  double time_scale = 1;
  std::filesystem::path output_directory;  // empty: none
  fixtures::Instrumentation instrumentation;
  // The leak timeout scaled as the limits are; whether a leak fails its scenario.
  fixtures::LeakPolicy leaks;
  // Where the product's coverage profiles land, counted after the run; empty: not counted
  // (no coverage folder was asked for).
  std::filesystem::path profile_folder;
  // The folders given for the scenarios to write in, each with the variable that gave it:
  // the output folder and the coverage folder. The runner proves them writable (making them
  // if missing) before any scenario runs.
  std::vector<runner::WritablePlace> places;
  // How the product's runs are confined (confinement_setting.h), the coverage destinations
  // among the folders they may write.
  ConfinementSetting confinement;
};

// VREL_EXE when set and not empty (it must be absolute; it need not exist), else
// BUILT_IN_PRODUCT; FILE_DROP_TIME_SCALE when set and not empty (a number above 0, at most
// kLargestTimeScale), else 1; FILE_DROP_OUTPUT_DIR when set and not empty, else
// TEST_UNDECLARED_OUTPUTS_DIR, else none (either must be absolute; it need not exist);
// FILE_DROP_KEEP_SANDBOX, read by the sandbox home itself, only checked: 1, 0 or empty;
// FILE_DROP_PRODUCT_WRAPPER split into words (process/program_search.h), its program found
// (on PATH when it names no folder); FILE_DROP_PRODUCT_REPORTS "fail" (the default) or
// "ignore"; FILE_DROP_COVERAGE_DIR, else COVERAGE_DIR, absolute (made before any scenario
// runs); a relative LLVM_PROFILE_FILE or GCOV_PREFIX made absolute against
// WORKING_DIRECTORY; FILE_DROP_LEAKS "report" (the default) or "fail"; the confinement as
// read_confinement reads it with SUPPORT. A bad value gives what is wrong with it, without a
// prefix.
std::variant<Settings, std::string> read_settings(
    const runner::EnvironmentLookup& environment, std::string_view built_in_product,
    const std::filesystem::path& working_directory = std::filesystem::current_path(),
    const process::ConfinementSupport& support = process::confinement_support());

// The coverage profiles (*.profraw) in FOLDER; 0 when it cannot be read.
std::size_t count_profiles(const std::filesystem::path& folder);
// What runs as each entry starts: what an earlier run left in its whole outputs' folder
// under OUTPUT_DIRECTORY removed (fixtures::remove_earlier_whole_outputs), so that the folder
// holds this run's only; what stays is a notice of the entry. None without a folder.
runner::EntryStartHook earlier_outputs_removal(const std::filesystem::path& output_directory);

// "1 profile", "2 profiles".
std::string profiles_text(std::size_t count);

// LIMIT times SCALE, rounded up to whole milliseconds.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit, double scale);

}  // namespace suite_settings
