#include "base/unique_fd.h"

#include <unistd.h>

#include <utility>

namespace base {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() noexcept {
  return std::exchange(fd_, -1);
}

void UniqueFd::reset(int fd) noexcept {
  static_cast<void>(close());
  fd_ = fd;
}

int UniqueFd::close() noexcept {
  // Linux releases the descriptor even when close reports an error: never retry.
  const int fd = release();
  return fd >= 0 ? ::close(fd) : 0;
}

}  // namespace base
