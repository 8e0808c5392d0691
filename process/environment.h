// The environment a child receives: the inherited entries with some variables set, by the
// rules of each platform (POSIX: names compared byte for byte; Windows: names compared
// without regard to case, and the entries sorted).
#pragma once

#include <span>
#include <string>
#include <string_view>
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

// How Windows orders two variable names: negative, zero (the same variable) or positive.
using NameOrder = int (*)(std::string_view, std::string_view);

// The order of names with ASCII letters upper-cased and every other byte compared as it
// is: the system's ordinal, case-blind order for ASCII names (the Windows build passes the
// system's own comparison, which upper-cases every letter).
int compare_names_ignoring_ascii_case(std::string_view left, std::string_view right);

// The Windows rules: an entry is named by the text before its first '=' that is not its
// first character ("=C:=C:\x" is the variable "=C:", which the system keeps per drive),
// names equal by `order` are one variable (an override USERPROFILE replaces an inherited
// UserProfile), and the result is sorted as CreateProcess requires: the '='-names first,
// then by `order`; entries of the same name keep their inherited order. Overrides are
// folded and checked as above; a replaced variable takes the override's spelling.
std::vector<std::string> merge_windows_environment(
    std::span<const std::string> inherited, std::span<const EnvironmentVariable> overrides,
    NameOrder order = compare_names_ignoring_ascii_case);

}  // namespace process
