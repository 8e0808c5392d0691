// child_probe on Windows: its entry point (wmain, the arguments as the C runtime parses the
// UTF-16 command line), the calls its steps make, and the steps only Windows has (a real
// crash, handle inheritance, the command line's two parsings; see child_probe.h).
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unittest/support/child_probe.h"

namespace child_probe {
namespace {

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

void print(std::string_view text) {
  write_all(Stream::output, text);
}

// The arguments after `args` as wmain got them, then a 0xFF byte, then as
// CommandLineToArgvW parses this process's command line from argument `first` on.
void print_arguments(int first, const std::vector<std::string>& given) {
  std::string all;
  for (const std::string& argument : given) all += argument + '\0';
  all += '\xff';
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(GetCommandLineW(), &count);
  if (parsed == nullptr) fail("CommandLineToArgvW failed");
  for (int i = first; i < count; ++i) all += narrow(parsed[i]) + '\0';
  LocalFree(parsed);
  print(all);
}

void print_handle_validity(std::string_view value) {
  const HANDLE handle = value == "stdout"
                            ? GetStdHandle(STD_OUTPUT_HANDLE)
                            : reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(
                                  std::strtoull(std::string(value).c_str(), nullptr, 16)));
  DWORD flags = 0;
  print(GetHandleInformation(handle, &flags) != 0 ? "valid\n" : "invalid\n");
}

// Ends the process with the exception's code, as Windows does for an unhandled exception
// once no debugger or error report takes it; Wine would otherwise start its debugger.
LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS*) {
  return EXCEPTION_EXECUTE_HANDLER;
}

void crash() {
  SetUnhandledExceptionFilter(end_with_exception_code);
  volatile std::uintptr_t nowhere = 0;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
}

}  // namespace

void write_all(Stream stream, std::string_view bytes) {
  const HANDLE handle =
      GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20U));
    if (WriteFile(handle, bytes.data(), size, &written, nullptr) == 0) ExitProcess(usage_error);
    bytes.remove_prefix(written);
  }
}

std::size_t count_stdin() {
  char buffer[4096];
  std::size_t total = 0;
  for (;;) {
    DWORD count = 0;
    if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) == 0) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;  // end of file on a pipe
      fail("read failed");
    }
    if (count == 0) break;
    total += count;
  }
  return total;
}

void exit_now(std::uint32_t code) {
  ExitProcess(code);
}

void sleep_seconds(std::uint32_t seconds) {
  Sleep(seconds * 1000);
}

void sleep_forever() {
  for (;;) Sleep(INFINITE);
}

// A copy of this program running `sleep SECONDS`.
std::string background(std::uint32_t seconds, bool keep_outputs) {
  wchar_t program[MAX_PATH * 4];
  const DWORD size = GetModuleFileNameW(nullptr, program, static_cast<DWORD>(std::size(program)));
  if (size == 0 || size == std::size(program)) fail("GetModuleFileNameW failed");
  std::wstring line = L"\"" + std::wstring(program) + L"\" sleep " + std::to_wstring(seconds);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Detached: no standard handles at all, and no console, whose handles a console child
  // would otherwise be given (Wine then hands it this process's pipes).
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (keep_outputs) {
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  const DWORD flags = keep_outputs ? 0 : DETACHED_PROCESS;
  PROCESS_INFORMATION started{};
  if (CreateProcessW(program, line.data(), nullptr, nullptr, keep_outputs ? TRUE : FALSE, flags,
                     nullptr, nullptr, &startup, &started) == 0) {
    fail("CreateProcessW failed");
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return std::to_string(started.dwProcessId);
}

std::vector<std::string> environment_entries() {
  const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(
      GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
  std::vector<std::string> entries;
  for (const wchar_t* entry = strings.get(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(narrow(entry));
  }
  return entries;
}

bool environment_value(const std::string& name, std::string& value) {
  const std::wstring wide_name = widen(name);
  std::wstring buffer(32768, L'\0');  // the largest value a variable can hold
  SetLastError(ERROR_SUCCESS);
  const DWORD size =
      GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  value = narrow(std::wstring_view(buffer.data(), size));
  return true;
}

std::string working_directory() {
  wchar_t directory[MAX_PATH * 4];
  const DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(std::size(directory)), directory);
  if (size == 0 || size >= std::size(directory)) fail("GetCurrentDirectoryW failed");
  return narrow(std::wstring_view(directory, size));
}

bool run_platform_step(std::string_view step, Steps& steps) {
  if (step == "crash") {
    crash();
  } else if (step == "handle-valid") {
    print_handle_validity(steps.operand(step));
  } else if (step == "args") {
    // argv[0], the program, comes before the steps.
    const int first = static_cast<int>(steps.taken()) + 1;
    print_arguments(first, steps.rest());
  } else {
    return false;
  }
  return true;
}

}  // namespace child_probe

int wmain(int argc, wchar_t** argv) {
  // A crash ends the process with its code, without an error dialog waiting for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(child_probe::narrow(argv[i]));
  return child_probe::run(child_probe::Steps(std::move(arguments)));
}
