#include "runner/process_setup.h"

#include <algorithm>
#include <span>

namespace runner {

std::vector<std::string> command_line_arguments(int argc, const char* const* argv) {
  const std::span<const char* const> arguments(argv, static_cast<std::size_t>(std::max(argc, 0)));
  return {arguments.begin(), arguments.end()};
}

void quiet_crash_dialogs() {
  // POSIX programs show no dialog: a crash is a signal, reported at once.
}

}  // namespace runner
