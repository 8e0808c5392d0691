// Windows: HANDLE ownership and complete writes.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "vrel/unique_fd.h"
#include "vrel/windows_error.h"

namespace vrel {
namespace {

// Win32 functions differ in whether they return null or INVALID_HANDLE_VALUE for no handle, so
// both count as empty and neither reaches CloseHandle.
bool is_open(HANDLE handle) noexcept {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

UniqueFd::UniqueFd() noexcept : fd_(INVALID_HANDLE_VALUE) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (is_open(fd_)) CloseHandle(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (is_open(fd_)) CloseHandle(fd_);
}

UniqueFd::operator bool() const noexcept {
  return is_open(fd_);
}

HANDLE UniqueFd::release() noexcept {
  HANDLE const handle = fd_;
  fd_ = INVALID_HANDLE_VALUE;
  return handle;
}

// Ownership is dropped first, so the destructor has nothing left to close when a failed close
// throws.
void UniqueFd::close_checked(std::string_view what) {
  HANDLE const handle = release();
  if (is_open(handle) && !CloseHandle(handle)) throw_last_error("CloseHandle", what);
}

void write_all(HANDLE fd, std::string_view bytes, std::string_view what) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count; a pipe may also take less than it was offered.
    const auto chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::uint32_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(fd, bytes.data(), chunk, &written, nullptr)) throw_last_error("WriteFile", what);
    // Advances by what was taken, not by chunk: 3 GiB needs at least three passes of up to 1 GiB
    // each.
    bytes.remove_prefix(written);
  }
}

void write_standard_output(std::string_view bytes) {
  HANDLE const output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE) throw_last_error("GetStdHandle", "standard output");
  // Null means the process has no standard output. GetStdHandle sets no last error for that, so
  // the code is supplied here instead of being read back.
  if (output == nullptr) {
    throw_windows_error(ERROR_INVALID_HANDLE, "GetStdHandle", "standard output");
  }
  // The handle is borrowed from the process, so it is not put in a UniqueFd, which would close it.
  write_all(output, bytes, "standard output");
}

}  // namespace vrel
