// The suite's own settings, read from its environment before anything runs: which product
// it judges (VREL_EXE, else the one compiled in), how far the product runs' time limits
// stretch for a slow build (FILE_DROP_TIME_SCALE), where a failed scenario's whole
// outputs go (FILE_DROP_OUTPUT_DIR, else TEST_UNDECLARED_OUTPUTS_DIR) and whether its
// sandbox home is kept (FILE_DROP_KEEP_SANDBOX).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "runner/options.h"

namespace suite_settings {

inline constexpr std::string_view kProductVariable = "VREL_EXE";
inline constexpr std::string_view kTimeScaleVariable = "FILE_DROP_TIME_SCALE";
// Above this a scaled limit stops meaning anything (15 s becomes over four hours) and
// could no longer be counted in milliseconds.
inline constexpr double kLargestTimeScale = 1000;

struct Settings {
  std::string product;                 // UTF-8, as given or compiled in
  std::filesystem::path product_path;  // the same, made a path from UTF-8
  double time_scale = 1;
  std::filesystem::path output_directory;  // empty: none
};

// VREL_EXE when set and not empty (it must be absolute; it need not exist), else
// BUILT_IN_PRODUCT; FILE_DROP_TIME_SCALE when set and not empty (a number above 0, at most
// kLargestTimeScale), else 1; FILE_DROP_OUTPUT_DIR when set and not empty, else
// TEST_UNDECLARED_OUTPUTS_DIR, else none (either must be absolute; it need not exist);
// FILE_DROP_KEEP_SANDBOX, read by the sandbox home itself, only checked: 1, 0 or empty. A
// bad value gives what is wrong with it, without a prefix.
std::variant<Settings, std::string> read_settings(const runner::EnvironmentLookup& environment,
                                                  std::string_view built_in_product);

// LIMIT times SCALE, rounded up to whole milliseconds.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit, double scale);

}  // namespace suite_settings
