// The vrel program: arguments in, exit status out.
#pragma once

#include <span>
#include <string_view>

namespace vrel {

// Parses the arguments after the program name, runs the command and returns the exit
// status: 0 success, 1 failure, 2 usage error. Reports errors on standard error.
int run_vrel(std::span<const std::string_view> arguments);

}  // namespace vrel
