// The environment as the C library holds it: bytes, taken as they are.
#include <cstdlib>

#include "vrel/environment.h"

namespace vrel {

std::optional<std::string> process_environment(const char* name) {
  const char* const value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace vrel
