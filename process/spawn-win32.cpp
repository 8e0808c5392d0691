/*
 * Starts a child in stages so that it runs no code before it is in its job. The texts are checked
 * and widened, the three stream handles are listed as the only ones to inherit, and the job is
 * made; then the process is created suspended, assigned to the job and resumed. A failure after
 * creation ends the child before the exception leaves, and the handles are closed by their owners.
 */
#include "process/spawn.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/attribute_list.h"
#include "base/path_text.h"
#include "base/wide_text.h"
#include "base/windows_error.h"
#include "process/environment_block.h"
#include "process/windows_command_line.h"

namespace process {
namespace {

// A string passed to the C interface: an embedded NUL would silently cut it short.
const std::string& whole(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument(std::string(what) + " holds a NUL byte");
  }
  return text;
}

// A job that ends its processes when its last handle closes, and lets none break away.
base::UniqueHandle make_job() {
  base::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) base::throw_last_error("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Breakaway needs a limit flag of its own, so leaving it out is what keeps descendants in the
  // job.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                              sizeof limits) == 0) {
    base::throw_last_error("SetInformationJobObject");
  }
  return job;
}

// The program and its arguments as one command line, UTF-16.
std::wstring command_line(const std::string& program, const Command& command) {
  // The program comes first because a Windows child splits argv out of this one line and expects
  // its own name at the front.
  std::vector<std::string> arguments{program};
  for (const std::string& argument : command.arguments) {
    arguments.push_back(whole(argument, "argument"));
  }
  return base::widen(windows_command_line(arguments));
}

}  // namespace

SpawnedChild spawn(const Command& command, StandardStreams streams) {
  if (command.program.empty()) throw std::invalid_argument("no program to run");
  if (command.confinement) run_confined(*command.confinement, [] {});  // throws: none here
  const std::string program =
      whole(base::path_text(std::filesystem::absolute(command.program)), "program");
  const std::string directory =
      whole(base::path_text(command.working_directory), "working directory");
  const std::wstring wide_program = base::widen(program);
  const std::wstring wide_directory = base::widen(directory);
  // Not const: CreateProcessW may write into the command line's buffer, so it needs writable
  // memory.
  std::wstring line = command_line(program, command);
  std::wstring environment = environment_block(command.environment);

  // Declared before the attribute list so that it outlives it: Windows requires a listed value to
  // stay in place until the list is destroyed.
  std::vector<HANDLE> inherited{streams.input.get(), streams.output.get(), streams.error.get()};
  base::AttributeList attributes;
  attributes.inherit_only(inherited);
  STARTUPINFOEXW startup{};
  // The size of the extended structure, not of the StartupInfo inside it; together with
  // EXTENDED_STARTUPINFO_PRESENT it tells Windows that an attribute list follows.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams.input.get();
  startup.StartupInfo.hStdOutput = streams.output.get();
  startup.StartupInfo.hStdError = streams.error.get();
  startup.lpAttributeList = attributes.get();

  SpawnedChild child;
  // Made before the process, so that a failure here leaves no child to clean up.
  child.job = make_job();
  constexpr DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP |
                          EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION started{};
  // The TRUE turns inheritance on, which the handle list needs; the list then narrows it to the
  // three streams.
  if (CreateProcessW(wide_program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                     environment.data(), directory.empty() ? nullptr : wide_directory.c_str(),
                     &startup.StartupInfo, &started) == 0) {
    base::throw_last_error("CreateProcessW", program);
  }
  // Both handles get owners before the next call that can fail, so that each throw below closes
  // them.
  child.process = base::UniqueHandle(started.hProcess);
  const base::UniqueHandle thread(started.hThread);
  child.pid = started.dwProcessId;
  if (AssignProcessToJobObject(child.job.get(), child.process.get()) == 0) {
    // Saved first, since TerminateProcess may overwrite the thread's last error.
    const DWORD error = GetLastError();
    TerminateProcess(child.process.get(), 1);  // never ran: nothing of it is outside the job
    base::throw_windows_error(error, "AssignProcessToJobObject");
  }
  // ResumeThread returns the previous suspend count, 1 for a thread created suspended; the largest
  // DWORD is its failure value.
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD error = GetLastError();
    TerminateJobObject(child.job.get(), 1);
    base::throw_windows_error(error, "ResumeThread");
  }
  return child;
}

}  // namespace process
