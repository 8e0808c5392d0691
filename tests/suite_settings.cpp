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

namespace suite_settings {
namespace {

// An empty value counts as unset, as with the runner's own variables.
std::optional<std::string> lookup(const runner::EnvironmentLookup& environment,
                                  std::string_view name) {
  std::optional<std::string> value = environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The whole text as a finite number in (0, kLargestTimeScale]; nothing otherwise.
std::optional<double> time_scale_from(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  if (!std::isfinite(value) || value <= 0 || value > kLargestTimeScale) return std::nullopt;
  return value;
}

// The output folder's setting, and what is wrong with it.
std::variant<std::filesystem::path, std::string> output_directory_from(
    const runner::EnvironmentLookup& environment) {
  for (const std::string_view name :
       {fixtures::kOutputDirectoryVariable, fixtures::kUndeclaredOutputsVariable}) {
    const std::optional<std::string> text = lookup(environment, name);
    if (!text) continue;
    std::filesystem::path directory = base::path_from_text(*text);
    if (!directory.is_absolute()) {
      return fmt::format("{} expects an absolute path, got '{}'", name, *text);
    }
    return directory;
  }
  return std::filesystem::path();
}

}  // namespace

std::variant<Settings, std::string> read_settings(const runner::EnvironmentLookup& environment,
                                                  std::string_view built_in_product) {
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
  if (const auto keep = lookup(environment, fixtures::kKeepSandboxVariable);
      keep && *keep != "0" && *keep != "1") {
    return fmt::format(
        "{} expects 1 (keep a failed scenario's sandbox home) or 0 (delete it), "
        "got '{}'",
        fixtures::kKeepSandboxVariable, *keep);
  }
  auto directory = output_directory_from(environment);
  if (auto* problem = std::get_if<std::string>(&directory)) return std::move(*problem);
  settings.output_directory = std::get<std::filesystem::path>(std::move(directory));
  return settings;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit, double scale) {
  const std::chrono::duration<double, std::milli> exact = limit * scale;
  return std::chrono::ceil<std::chrono::milliseconds>(exact);
}

}  // namespace suite_settings
