// Where vrel keeps its data: $GAV_HOME, else $HOME/.gav.
#pragma once

#include <filesystem>

#include "vrel/environment.h"

namespace vrel {

// The data home from GAV_HOME or HOME (an empty value counts as unset). Throws
// UsageError when neither is set.
std::filesystem::path data_home(const EnvironmentLookup& lookup = process_environment);

}  // namespace vrel
