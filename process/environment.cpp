#include "process/environment.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace process {
namespace {

// The name of an entry: the text before its first '=', or all of it when it has none.
std::string_view entry_name(std::string_view entry) {
  return entry.substr(0, std::min(entry.find('='), entry.size()));
}

void check_variable(const EnvironmentVariable& variable) {
  const bool bad_name = variable.name.empty() || variable.name.find_first_of(std::string_view(
                                                     "=\0", 2)) != std::string::npos;
  if (bad_name) throw std::invalid_argument("bad environment variable name: " + variable.name);
  if (variable.value.find('\0') != std::string::npos) {
    throw std::invalid_argument("environment variable " + variable.name + " holds a NUL byte");
  }
}

// Overrides with repeated names folded into one entry each: first position, last value.
std::vector<EnvironmentVariable> folded(std::span<const EnvironmentVariable> overrides) {
  std::vector<EnvironmentVariable> result;
  for (const EnvironmentVariable& variable : overrides) {
    check_variable(variable);
    auto same = std::find_if(result.begin(), result.end(),
                             [&](const auto& seen) { return seen.name == variable.name; });
    if (same == result.end()) {
      result.push_back(variable);
    } else {
      same->value = variable.value;
    }
  }
  return result;
}

}  // namespace

std::vector<std::string> merge_environment(const char* const* inherited,
                                           std::span<const EnvironmentVariable> overrides) {
  const std::vector<EnvironmentVariable> set = folded(overrides);
  const auto overridden = [&](std::string_view name) {
    return std::any_of(set.begin(), set.end(), [&](const auto& v) { return v.name == name; });
  };
  std::vector<std::string> result;
  for (const char* const* entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
    if (!overridden(entry_name(*entry))) result.emplace_back(*entry);
  }
  for (const EnvironmentVariable& variable : set) {
    result.push_back(variable.name + '=' + variable.value);
  }
  return result;
}

}  // namespace process
