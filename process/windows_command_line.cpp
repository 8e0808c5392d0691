#include "process/windows_command_line.h"

namespace process {

void append_quoted_argument(std::string& line, std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, 2n backslashes read as n; one more makes the quote literal.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    line += c;
    backslashes = 0;
  }
  // Doubled before the closing quote, so that it still closes.
  line.append(2 * backslashes, '\\');
  line += '"';
}

std::string windows_command_line(std::span<const std::string> arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (&argument != arguments.data()) line += ' ';
    append_quoted_argument(line, argument);
  }
  return line;
}

}  // namespace process
