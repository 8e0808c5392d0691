// The value of one of this process's environment variables, as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

// Nothing when the variable is unset; an empty text when it is set to nothing.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace runner
