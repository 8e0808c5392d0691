// Ownership of an open file, closed on every path: a file descriptor on POSIX, a HANDLE on
// Windows; and complete writes to one.
#pragma once

#include <string_view>

namespace vrel {

// The platform's open-file type; each platform file defines what an empty one is.
#ifdef _WIN32
using NativeFile = void*;  // HANDLE; null and INVALID_HANDLE_VALUE are both empty
#else
using NativeFile = int;  // -1 is empty
#endif

class UniqueFd {
 public:
  UniqueFd() noexcept;
  explicit UniqueFd(NativeFile fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  NativeFile get() const noexcept { return fd_; }
  explicit operator bool() const noexcept;
  NativeFile release() noexcept;
  // Closes now and reports a failed close (which can mean lost writes) as
  // std::system_error naming what.
  void close_checked(std::string_view what);

 private:
  NativeFile fd_;
};

// Writes all of bytes to fd, resuming after short writes (and EINTR on POSIX); throws
// std::system_error naming what.
void write_all(NativeFile fd, std::string_view bytes, std::string_view what);

// Writes all of bytes to the process's standard output, past any buffering of the C
// library, so the bytes arrive as they are.
void write_standard_output(std::string_view bytes);

}  // namespace vrel
