// Where vrel keeps its data: $GAV_HOME, else $HOME/.gav.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vrel {

// Looks up an environment variable; unset gives no value.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> process_environment(const char* name);

// The data home from GAV_HOME or HOME (an empty value counts as unset). Throws
// UsageError when neither is set.
std::filesystem::path data_home(const EnvironmentLookup& lookup = process_environment);

}  // namespace vrel
