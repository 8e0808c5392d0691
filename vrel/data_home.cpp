// Resolution of the data home from the environment.
#include "vrel/data_home.h"

#include <cstdlib>

#include "vrel/errors.h"

namespace vrel {

std::optional<std::string> process_environment(const char* name) {
  const char* const value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path data_home(const EnvironmentLookup& lookup) {
  if (const auto home = lookup("GAV_HOME"); home && !home->empty()) {
    return std::filesystem::path(*home);
  }
  if (const auto home = lookup("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".gav";
  }
  throw UsageError("no data home: set GAV_HOME (or HOME, for $HOME/.gav)", false);
}

}  // namespace vrel
