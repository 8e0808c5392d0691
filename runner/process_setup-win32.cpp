/*
 * Takes the arguments from the process's wide command line, leaving both parameters unused, and
 * adds to the error mode.
 */
#include "runner/process_setup.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <memory>
#include <span>

#include "base/wide_text.h"

namespace runner {
namespace {

// CommandLineToArgvW returns pointers and strings in one block, so a single LocalFree releases
// both.
struct LocalFreeDeleter {
  void operator()(wchar_t** arguments) const noexcept { LocalFree(arguments); }
};

}  // namespace

std::vector<std::string> command_line_arguments(int, const char* const*) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(
      CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  // A failed split gives an empty list, without even the program name.
  if (!wide) return arguments;
  for (const wchar_t* argument : std::span(wide.get(), static_cast<std::size_t>(count))) {
    arguments.push_back(base::narrow(argument));
  }
  return arguments;
}

void quiet_crash_dialogs() {
  // SetErrorMode replaces the whole mode, so the flags already set are passed back in.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace runner
