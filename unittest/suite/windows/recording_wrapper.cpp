// recording_wrapper RECORD PROGRAM ARGUMENT...: a product wrapper for the suite's Windows
// tests, as recording_wrapper.cpp is on POSIX. It writes to RECORD what it was given, then
// runs PROGRAM with the ARGUMENTs, its own environment and its own standard handles, waits
// for it and exits with its exit code, as a wrapper must where there is no exec. RECORD
// holds NUL-terminated UTF-8 records: "arg=" each of PROGRAM and the ARGUMENTs as the C
// runtime's rules read them, "env=NAME=VALUE" each variable, and "settings=" the sandbox's
// .claude\settings.json under HOME. It runs nothing but PROGRAM.
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "process/windows_command_line.h"
#include "unittest/suite/wrapper_record.h"

namespace {

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(base::narrow(entry));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

std::string settings_file() {
  wchar_t home[32768];
  const DWORD length = GetEnvironmentVariableW(L"HOME", home, std::size(home));
  if (length == 0 || length >= std::size(home)) return "(no HOME)";
  const std::wstring path = std::wstring(home) + L"\\.claude\\settings.json";
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return "(no settings file)";
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3) {
    std::fputs("usage: recording_wrapper RECORD PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  std::vector<std::string> command;
  for (int index = 2; index < argc; ++index) command.push_back(base::narrow(argv[index]));
  std::string record;
  for (const std::string& word : command) wrapper_record::append(record, "arg", word);
  for (const std::string& entry : environment_entries())
    wrapper_record::append(record, "env", entry);
  wrapper_record::append(record, "settings", settings_file());
  std::FILE* out = _wfopen(argv[1], L"wb");
  if (out == nullptr || std::fwrite(record.data(), 1, record.size(), out) != record.size() ||
      std::fclose(out) != 0) {
    std::fputs("recording_wrapper: cannot write the record\n", stderr);
    return 126;
  }

  std::wstring line = base::widen(process::windows_command_line(command));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child)) {
    std::fprintf(stderr, "recording_wrapper: cannot start the program (error %lu)\n",
                 GetLastError());
    return 127;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}
