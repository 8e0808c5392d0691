#include "unittest/runner/windows/probe_run.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

#include "base/unique_handle.h"
#include "base/windows_error.h"

namespace runner_windows_test {
namespace {

struct Pipe {
  base::UniqueHandle read;
  base::UniqueHandle write;  // inheritable: the child's end
};

Pipe make_pipe() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inheritable, 0)) base::throw_last_error("CreatePipe");
  Pipe pipe{base::UniqueHandle(read), base::UniqueHandle(write)};
  SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

std::string read_to_end(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

std::wstring probe_path() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"runner_probe.exe";
}

// Under Wine, a child whose Unix process ends before its start has completed (an exec that
// failed, a kill, on a loaded machine) fails CreateProcessW with ERROR_INTERNAL_ERROR, which
// Windows does not give for a program that is there. Nothing of that child has run, so it is
// started again, a few times at most; any other error is the test's to see.
PROCESS_INFORMATION start_suspended(const std::wstring& program, std::wstring command_line,
                                    STARTUPINFOW& startup) {
  constexpr int attempts = 3;
  PROCESS_INFORMATION started{};
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED, nullptr, nullptr, &startup, &started)) {
      return started;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == attempts) {
      base::throw_last_error("CreateProcessW", "runner_probe.exe");
    }
  }
}

}  // namespace

ProbeRun run_probe(const std::wstring& arguments, ReportReader reader) {
  Pipe output = make_pipe();
  Pipe error = make_pipe();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output.write.get();
  startup.hStdError = error.write.get();
  const std::wstring program = probe_path();
  const PROCESS_INFORMATION started =
      start_suspended(program, L"\"" + program + L"\" " + arguments, startup);
  const base::UniqueHandle process(started.hProcess);
  const base::UniqueHandle thread(started.hThread);
  output.write.reset();  // the child's copies are the only write ends left
  error.write.reset();
  if (reader == ReportReader::gone) output.read.reset();
  ResumeThread(thread.get());

  ProbeRun run;
  run.pid = started.dwProcessId;
  std::thread output_reader([&] {
    if (output.read) run.standard_output = read_to_end(output.read.get());
  });
  run.standard_error = read_to_end(error.read.get());
  output_reader.join();
  if (WaitForSingleObject(process.get(), 60'000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    throw std::runtime_error("runner_probe.exe did not end within 60 s");
  }
  GetExitCodeProcess(process.get(), &run.exit_code);
  return run;
}

}  // namespace runner_windows_test
