// win32_probe: a child program for the process layer's Windows tests. It runs no shell,
// writes no file, reads nothing but its standard input, its own command line and
// environment, and parses nothing beyond its own steps; only the `background` steps leave
// a process behind (a copy of itself that sleeps), and that one exits by itself after the
// seconds given.
//
// Usage: win32_probe STEP... — the steps run in order, then it exits 0:
//   out TEXT / err TEXT       write TEXT (UTF-8) to standard output / standard error
//   exit CODE                 ExitProcess(CODE) at once; CODE decimal or 0x-hexadecimal,
//                             any 32-bit value (0xC0000005 as a crash would end)
//   crash                     write through a null pointer: a real access violation, left
//                             unhandled (without the debugger Wine would start)
//   stdin-count               print how many bytes standard input held before end of file
//   flood MIB                 write MIB MiB of the flood pattern to both outputs, 64 KiB
//                             chunks taking turns
//   sleep SECONDS             sleep that long
//   sleep-forever             sleep until ended
//   background SECONDS        start a copy of itself running `sleep SECONDS`, inheriting
//                             this one's standard handles (so both outputs stay open);
//                             print "background PID\n"
//   background-detached SECONDS
//                             the same, the copy with no standard handle and no console
//   cwd                       print the working directory (UTF-8)
//   env                       print every environment entry in the block's order, each
//                             followed by a NUL byte
//   handle-valid VALUE        print "valid\n" or "invalid\n": whether the hexadecimal handle
//                             VALUE (or `stdout`: its standard output's) is open in this
//                             process (GetHandleInformation)
//   args ARGUMENT...          the last step: print the ARGUMENTs as wmain's argv gives them,
//                             each followed by NUL, then a 0xFF byte, then as
//                             CommandLineToArgvW(GetCommandLineW()) gives them, the same way
// A malformed step prints a message to standard error and exits 125.
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>

#include "unittest/helpers/flood_pattern.h"

namespace {

constexpr UINT usage_error = 125;

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

void write_all(DWORD stream, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(stream);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20U));
    if (WriteFile(handle, bytes.data(), size, &written, nullptr) == 0) ExitProcess(usage_error);
    bytes.remove_prefix(written);
  }
}

void print(std::string_view text) {
  write_all(STD_OUTPUT_HANDLE, text);
}

[[noreturn]] void fail(std::string_view message) {
  write_all(STD_ERROR_HANDLE, "win32_probe: " + std::string(message) + "\n");
  ExitProcess(usage_error);
}

std::uint64_t number(const wchar_t* text, int base) {
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, base);
  if (end == text || *end != L'\0') fail("not a number: " + narrow(text));
  return value;
}

void flood(std::uint64_t mebibytes) {
  std::string chunk(helpers::flood_chunk, '\0');
  const std::size_t total = static_cast<std::size_t>(mebibytes) * 1024 * 1024;
  for (std::size_t offset = 0; offset < total; offset += chunk.size()) {
    for (int stream : {1, 2}) {
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = helpers::flood_byte(stream, offset + i);
      }
      write_all(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, chunk);
    }
  }
}

void count_stdin() {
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
  print(std::to_string(total) + "\n");
}

// Starts a copy of this program running `sleep SECONDS`; prints its pid.
void background(const wchar_t* seconds, bool inherit_outputs) {
  wchar_t program[MAX_PATH * 4];
  const DWORD size = GetModuleFileNameW(nullptr, program, static_cast<DWORD>(std::size(program)));
  if (size == 0 || size == std::size(program)) fail("GetModuleFileNameW failed");
  std::wstring line = L"\"" + std::wstring(program) + L"\" sleep " + seconds;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Detached: no standard handles at all, and no console, whose handles a console child
  // would otherwise be given (Wine then hands it this process's pipes).
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (inherit_outputs) {
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  const DWORD flags = inherit_outputs ? 0 : DETACHED_PROCESS;
  PROCESS_INFORMATION started{};
  if (CreateProcessW(program, line.data(), nullptr, nullptr, inherit_outputs ? TRUE : FALSE, flags,
                     nullptr, nullptr, &startup, &started) == 0) {
    fail("CreateProcessW failed");
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  print("background " + std::to_string(started.dwProcessId) + "\n");
}

void print_environment() {
  const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(
      GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
  std::string all;
  for (const wchar_t* entry = strings.get(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    all += narrow(entry);
    all += '\0';
  }
  print(all);
}

void print_arguments(int first, int argc, wchar_t** argv) {
  std::string all;
  for (int i = first; i < argc; ++i) all += narrow(argv[i]) + '\0';
  all += '\xff';
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(GetCommandLineW(), &count);
  if (parsed == nullptr) fail("CommandLineToArgvW failed");
  for (int i = first; i < count; ++i) all += narrow(parsed[i]) + '\0';
  LocalFree(parsed);
  print(all);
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

int wmain(int argc, wchar_t** argv) {
  // A crash ends the process with its code, without an error dialog waiting for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view step = argv[i];
    const auto operand = [&]() -> const wchar_t* {
      if (i + 1 >= argc) fail("missing operand for " + narrow(step));
      return argv[++i];
    };
    if (step == L"out") {
      print(narrow(operand()));
    } else if (step == L"err") {
      write_all(STD_ERROR_HANDLE, narrow(operand()));
    } else if (step == L"exit") {
      ExitProcess(static_cast<UINT>(number(operand(), 0)));
    } else if (step == L"crash") {
      crash();
    } else if (step == L"stdin-count") {
      count_stdin();
    } else if (step == L"flood") {
      flood(number(operand(), 10));
    } else if (step == L"sleep") {
      Sleep(static_cast<DWORD>(number(operand(), 10) * 1000));
    } else if (step == L"sleep-forever") {
      for (;;) Sleep(INFINITE);
    } else if (step == L"background") {
      background(operand(), true);
    } else if (step == L"background-detached") {
      background(operand(), false);
    } else if (step == L"cwd") {
      wchar_t directory[MAX_PATH * 4];
      const DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(std::size(directory)), directory);
      if (size == 0 || size >= std::size(directory)) fail("GetCurrentDirectoryW failed");
      print(narrow(std::wstring_view(directory, size)));
    } else if (step == L"env") {
      print_environment();
    } else if (step == L"handle-valid") {
      const wchar_t* value = operand();
      const HANDLE handle =
          std::wstring_view(value) == L"stdout"
              ? GetStdHandle(STD_OUTPUT_HANDLE)
              : reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number(value, 16)));
      DWORD flags = 0;
      const bool valid = GetHandleInformation(handle, &flags) != 0;
      print(valid ? "valid\n" : "invalid\n");
    } else if (step == L"args") {
      print_arguments(i + 1, argc, argv);
      return 0;
    } else {
      fail("unknown step: " + narrow(step));
    }
  }
  return 0;
}
