// Agent id checks and the names derived from an id.
#include "vrel/agent_id.h"

#include <fmt/format.h>

#include <algorithm>

#include "vrel/errors.h"

namespace vrel {
namespace {

// Accepts or refuses agent ids by length, first character and an ASCII character set, and builds
// the psyche name by appending a suffix; a refused id is quoted in the error through printable.
bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

std::string printable(std::string_view id) {
  std::string shown;
  for (const char c : id) {
    // char may be signed, and a byte such as 0xC3 would then be negative.
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5c, so a literal one cannot be mistaken for an escape.
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      shown += c;
    } else {
      shown += fmt::format("\\x{:02x}", byte);
    }
  }
  return shown;
}

void validate_agent_id(std::string_view id) {
  // The empty check must come first, since front() on an empty view is undefined.
  const bool valid = !id.empty() && id.size() <= kMaxAgentIdLength && id.front() != '.' &&
                     id.front() != '-' && std::all_of(id.begin(), id.end(), is_id_character);
  if (!valid) {
    throw UsageError(fmt::format("invalid agent id '{}': an agent id is 1 to {} letters, digits, "
                                 "'.', '_' or '-', not starting with '.' or '-'",
                                 printable(id), kMaxAgentIdLength),
                     false);
  }
}

std::string psyche_of(std::string_view agent_id) {
  return fmt::format("{}-psyche", agent_id);
}

}  // namespace vrel
