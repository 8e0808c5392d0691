// File descriptor ownership and complete writes.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "vrel/unique_fd.h"

namespace vrel {

UniqueFd::UniqueFd() noexcept : fd_(-1) {}

// The self-check keeps a self-move from closing its own descriptor. Otherwise the old one is
// closed before the other's is taken, which leaves other empty.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd::operator bool() const noexcept {
  return fd_ >= 0;
}

int UniqueFd::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Gives up ownership before closing, so the destructor cannot close the same number again when
// this throws. An empty object does nothing.
void UniqueFd::close_checked(std::string_view what) {
  const int fd = release();
  if (fd >= 0 && ::close(fd) != 0) {
    throw std::system_error(errno, std::generic_category(), "close " + std::string(what));
  }
}

void write_all(int fd, std::string_view bytes, std::string_view what) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write " + std::string(what));
    }
    // After a short write the view moves on: 10 bytes offered and 4 taken leave 6 for the next
    // pass.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_standard_output(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes, "standard output");
}

}  // namespace vrel
