#include "runner/report/terminal.h"

#include <poll.h>
#include <unistd.h>

namespace runner {

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool enable_terminal_color() {
  return true;  // terminals take the escapes as they are
}

bool stdout_takes_a_line_now() {
  constexpr int kMomentMilliseconds = 100;
  pollfd polled{STDOUT_FILENO, POLLOUT, 0};
  return poll(&polled, 1, kMomentMilliseconds) > 0 && (polled.revents & POLLOUT) != 0;
}

void use_binary_standard_streams() {
  // POSIX streams never translate line ends.
}

}  // namespace runner
