// Windows: the environment block a child is started with: this process's environment with
// the command's variables set, by the Windows rules (see merge_windows_environment).
#pragma once

#include <span>
#include <string>

#include "process/command.h"

namespace process {

// UTF-16, each entry NUL-terminated, sorted, and one more NUL at the end, as CreateProcessW
// takes it with CREATE_UNICODE_ENVIRONMENT. The inherited entries are read now (an entry
// that is not valid UTF-16 has its unpaired surrogates replaced). Throws std::system_error
// ("GetEnvironmentStringsW"), or std::invalid_argument for a bad override.
std::wstring environment_block(std::span<const EnvironmentVariable> overrides);

}  // namespace process
