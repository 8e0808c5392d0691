// The process's environment variables, as UTF-8.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vrel {

// Looks up an environment variable; unset gives no value.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own variable name (ASCII), its value in UTF-8.
std::optional<std::string> process_environment(const char* name);

}  // namespace vrel
