#include "runner/exit_after_cleanups.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "leftovers/cleanups.h"
#include "leftovers/guardian.h"

namespace runner {
namespace {

std::atomic<bool> ending{false};

}  // namespace

bool ending_after_cleanups() noexcept {
  return ending;
}

void exit_after_cleanups(std::string_view line, int status, std::string_view reason) {
  ending = true;
  // stderr only: a line on stdout could land inside the report's current line. Written
  // without a check: a closed stderr must not keep the cleanups from running.
  std::string text = fmt::format("{}\n", line);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  leftovers::run_cleanups(leftovers::CleanupPhase::interrupt, reason);
  // After it: what it killed is no longer running.
  leftovers::run_cleanups(leftovers::CleanupPhase::exit);
  leftovers::dismiss_guardian();  // all released here: nothing is left for it to do
  std::cout.flush();
  std::fflush(stdout);
  // At once: other threads are still running entries, and static destructors under them
  // would pull their state away.
  std::_Exit(status);
}

}  // namespace runner
