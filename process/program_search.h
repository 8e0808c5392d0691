// A wrapper command given as one text, as this platform's children would read it: split
// into words (command_words.h: a POSIX shell's rules, or the Windows C runtime's), and its
// program found as a user's shell would find it, so that the suite starts it without one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "process/command_words.h"

namespace process {

// TEXT split by this platform's rules.
SplitWords split_command_words(std::string_view text);

// The program NAME names, absolute: a name holding a separator is taken from the working
// directory; any other is looked up in the directories of PATH_VARIABLE (the PATH value;
// none: not looked up), in order (on Windows also with ".exe" added). What is found must be
// a regular file that may be executed. Nothing when none is.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::optional<std::string>& path_variable);

}  // namespace process
