#include "runner/terminal.h"

#include <unistd.h>

namespace runner {

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool enable_terminal_color() {
  return true;  // terminals take the escapes as they are
}

void use_binary_standard_streams() {
  // POSIX streams never translate line ends.
}

}  // namespace runner
