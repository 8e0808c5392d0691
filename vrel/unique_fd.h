// Ownership of a file descriptor, closed on every path.
#pragma once

#include <string_view>

namespace vrel {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept;
  // Closes now and reports a failed close (which can mean lost writes) as
  // std::system_error naming what.
  void close_checked(std::string_view what);

 private:
  int fd_ = -1;
};

// Writes all of bytes to fd, resuming after short writes and EINTR; throws
// std::system_error naming what.
void write_all(int fd, std::string_view bytes, std::string_view what);

}  // namespace vrel
