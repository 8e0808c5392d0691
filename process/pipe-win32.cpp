#include "process/pipe.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "base/windows_error.h"

namespace process {
namespace {

// The pipe's buffer, as a hint to the system: as on Linux, a mebibyte, so that a flood
// wakes the reader a sixteenth as often as a default-sized pipe would.
constexpr DWORD output_buffer_size = 1024 * 1024;

// Unique among the pipes of every process alive: this process's id and a counter.
std::wstring unique_pipe_name() {
  static std::atomic<unsigned long long> counter{0};
  return L"\\\\.\\pipe\\file-drop-integration-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

}  // namespace

StreamPipe make_input_pipe() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (CreatePipe(&read_end, &write_end, nullptr, 0) == 0) base::throw_last_error("CreatePipe");
  StreamPipe pipe{base::UniqueHandle(write_end), base::UniqueHandle(read_end)};
  if (SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
    base::throw_last_error("SetHandleInformation");
  }
  return pipe;
}

StreamPipe make_output_pipe() {
  const std::wstring name = unique_pipe_name();
  // FIRST_PIPE_INSTANCE: were the name somehow taken, this fails rather than join that pipe.
  base::UniqueHandle read_end(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      output_buffer_size, 0, nullptr));
  if (!read_end) base::throw_last_error("CreateNamedPipeW");
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  // Opening the client end connects the pipe: no ConnectNamedPipe is needed.
  base::UniqueHandle write_end(CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                                           &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!write_end) base::throw_last_error("CreateFileW");
  return StreamPipe{std::move(read_end), std::move(write_end)};
}

}  // namespace process
