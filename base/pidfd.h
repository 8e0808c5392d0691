// Process descriptors (Linux): a descriptor that names one process for as long as it is
// open, so that a signal sent through it never reaches a process that reused the pid.
#pragma once

#include <sys/types.h>

#include "base/unique_fd.h"

namespace base {

// pidfd_open(pid, 0); empty when the call fails, errno then says why.
UniqueFd pidfd_open(pid_t pid) noexcept;
// pidfd_send_signal(pidfd, signal_number, nullptr, 0): 0, or -1 with errno set.
int pidfd_send_signal(int pidfd, int signal_number) noexcept;

}  // namespace base
