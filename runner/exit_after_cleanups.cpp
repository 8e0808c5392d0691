// The one way an interrupted run, or one whose report stream failed, ends the process.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "runner/exit_cleanup.h"
#include "runner/interrupt_registry.h"
#include "runner/interrupt_watcher.h"

namespace runner {

void exit_after_cleanups(std::string_view line, int status) {
  // stderr only: a line on stdout could land inside the report's current line. Written
  // without a check: a closed stderr must not keep the cleanups from running.
  std::string text = fmt::format("{}\n", line);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  run_interrupt_cleanups();
  run_exit_cleanups();  // after them: what they killed is no longer running
  std::cout.flush();
  std::fflush(stdout);
  // At once: other threads are still running entries, and static destructors under them
  // would pull their state away.
  std::_Exit(status);
}

}  // namespace runner
