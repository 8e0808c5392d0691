// What the runner's process needs from its platform before a run: its arguments as UTF-8,
// and no error dialog for a product that crashes.
#pragma once

#include <string>
#include <vector>

namespace runner {

// argv[0] onwards as UTF-8. On Windows argv holds them in the ANSI code page, which loses
// what it cannot spell, so they are read again from the wide command line.
std::vector<std::string> command_line_arguments(int argc, const char* const* argv);

// Windows: a product that crashes ends with its exception code instead of waiting in an
// error dialog until its time limit (children inherit the error mode). Nothing elsewhere.
void quiet_crash_dialogs();

}  // namespace runner
