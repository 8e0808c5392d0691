/*
 * Builds child commands for tests and takes apart the text such a child prints. The functions keep
 * no state.
 */
#include "unittest/support/probe.h"

#include <charconv>
#include <thread>
#include <utility>

namespace probe {

process::Command command(std::vector<std::string> steps) {
  process::Command result;
  result.program = CHILD_PROBE;
  result.arguments = std::move(steps);
  return result;
}

process::Command in_directory(process::Command command, std::filesystem::path directory) {
  command.working_directory = std::move(directory);
  return command;
}

// Digits are read up to the first other character, so "background 412\n" gives 412; without digits
// pid keeps its 0.
process::ProcessId background_pid(std::string_view output) {
  constexpr std::string_view marker = "background ";
  const auto at = output.find(marker);
  if (at == std::string_view::npos) return 0;
  const char* first = output.data() + at + marker.size();
  process::ProcessId pid = 0;
  std::from_chars(first, output.data() + output.size(), pid);
  return pid;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const auto end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    // Needed to end the loop: npos + 1 wraps to 0 and would remove nothing. "a,,b," gives "a", "",
    // "b".
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

}  // namespace probe
