// The environment a child receives: the inherited entries with some variables set.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "process/command.h"

namespace process {

// The `inherited` entries (a null-terminated array such as `environ`) in their order, less
// every entry named in `overrides`, then each override as NAME=VALUE in order. A name
// given twice among the overrides keeps its first position and its last value.
// Throws std::invalid_argument for a name that is empty or holds '=' or NUL, or a value
// holding NUL.
std::vector<std::string> merge_environment(const char* const* inherited,
                                           std::span<const EnvironmentVariable> overrides);

}  // namespace process
