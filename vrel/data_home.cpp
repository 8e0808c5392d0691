// Resolution of the data home from the environment.
#include "vrel/data_home.h"

#include "vrel/errors.h"
#include "vrel/path_text.h"

namespace vrel {

std::filesystem::path data_home(const EnvironmentLookup& lookup) {
  if (const auto home = lookup("GAV_HOME"); home && !home->empty()) {
    return path_from_text(*home);
  }
  if (const auto home = lookup("HOME"); home && !home->empty()) {
    return path_from_text(*home) / ".gav";
  }
  throw UsageError("no data home: set GAV_HOME (or HOME, for $HOME/.gav)", false);
}

}  // namespace vrel
