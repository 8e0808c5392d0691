// A stand-in for the product on Windows with one fault, chosen when it is built (FAULT):
//   hang   writes "fault product: hanging until stopped\n" to standard error, then sleeps
//          until it is stopped
//   crash  writes "fault product: crashing\n" to standard error, then ends with the code of
//          an access violation, 0xC0000005, as a crashed program does
//   flood  writes 'f' to both outputs, 64 KiB at a time, until it is stopped
// It reads no argument, no file and no environment variable, writes nothing to standard
// output but its flood, and starts no process.
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

void write_to(DWORD handle, std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(handle), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void write_error(std::string_view text) {
  write_to(STD_ERROR_HANDLE, text);
}

}  // namespace

int main() {
  constexpr std::string_view fault = FAULT;
  if (fault == "flood") {
    const std::string chunk(std::size_t{64} * 1024, 'f');
    for (;;) {
      write_to(STD_OUTPUT_HANDLE, chunk);
      write_to(STD_ERROR_HANDLE, chunk);
    }
  }
  if (fault == "hang") {
    write_error("fault product: hanging until stopped\n");
    for (;;) Sleep(INFINITE);
  }
  write_error("fault product: crashing\n");
  // The exit code a crash leaves, without a real fault: Wine answers one with its debugger.
  ExitProcess(0xC0000005);
}
