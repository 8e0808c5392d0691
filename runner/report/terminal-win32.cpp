#include "runner/report/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <initializer_list>

namespace runner {
namespace {

// The console mode of standard output, or nothing when it is no console (a pipe, a file,
// NUL: _isatty would count the NUL device as a terminal).
bool stdout_console_mode(DWORD& mode) {
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace

bool stdout_is_terminal() {
  DWORD mode = 0;
  return stdout_console_mode(mode);
}

bool enable_terminal_color() {
  DWORD mode = 0;
  if (!stdout_console_mode(mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // Fails on consoles before Windows 10 1511. Left on at exit, as other console programs do.
  return SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE),
                        mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// A console takes it; a pipe's room cannot be asked for without a write of our own.
bool stdout_takes_a_line_now() {
  return true;
}

void use_binary_standard_streams() {
  for (FILE* stream : {stdout, stderr}) {
    std::fflush(stream);
    // A process started without the stream has no descriptor for it (-2), and the C runtime
    // treats _setmode on that as a fatal invalid parameter.
    if (const int descriptor = _fileno(stream); descriptor >= 0) _setmode(descriptor, _O_BINARY);
  }
}

}  // namespace runner
