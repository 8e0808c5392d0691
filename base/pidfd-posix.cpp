#include "base/pidfd.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace base {

// By syscall: glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.

UniqueFd pidfd_open(pid_t pid) noexcept {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0U);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

int pidfd_send_signal(int pidfd, int signal_number) noexcept {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0U));
}

}  // namespace base
