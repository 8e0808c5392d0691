#include "process/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "process/system_error.h"

namespace process {
namespace {

// A descriptor below 3 (the caller's own 0, 1 or 2 were closed) moved to 3 or above.
UniqueFd above_standard_streams(UniqueFd fd) {
  if (fd.get() >= 3) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) throw_errno("fcntl");
  return UniqueFd(moved);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() noexcept {
  return std::exchange(fd_, -1);
}

void UniqueFd::reset(int fd) noexcept {
  // Linux releases the descriptor even when close reports an error: never retry.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Pipe make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw_errno("pipe2");
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  return Pipe{above_standard_streams(std::move(read_end)),
              above_standard_streams(std::move(write_end))};
}

}  // namespace process
