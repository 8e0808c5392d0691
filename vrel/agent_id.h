// Agent ids: they become parts of file names, so they are checked before any use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrel {

inline constexpr std::size_t kMaxAgentIdLength = 128;

// Throws UsageError unless id is 1 to 128 letters, digits, '.', '_' or '-' and does not
// start with '.' or '-' (so it can never be "..", a hidden name or an option).
void validate_agent_id(std::string_view id);

// The name of the agent's psyche, which names its spool directory.
std::string psyche_of(std::string_view agent_id);

// id with every byte outside printable ASCII shown as \xNN, for messages.
std::string printable(std::string_view id);

}  // namespace vrel
