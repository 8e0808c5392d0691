// POSIX: starting a child without a shell: its own process group, a clean signal state and
// only the three standard descriptors.
#pragma once

#include <sys/types.h>

#include "process/command.h"

namespace process {

// The caller's descriptors that become the child's 0, 1 and 2.
struct StandardStreams {
  int input;
  int output;
  int error;
};

// Starts `command` as the leader of a new process group, with no signal blocked, every
// signal at its default action, `streams` on 0, 1 and 2 and no other descriptor open, and
// the caller's environment (read now) with `command.environment` applied. Returns its pid.
// Throws std::system_error naming the call (a missing program: "posix_spawn", ENOENT), or
// std::invalid_argument for an argument or path holding a NUL byte.
pid_t spawn(const Command& command, StandardStreams streams);

}  // namespace process
