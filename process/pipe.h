// POSIX: close-on-exec pipes for a child's standard streams.
#pragma once

#include "base/unique_fd.h"

namespace process {

struct Pipe {
  base::UniqueFd read_end;
  base::UniqueFd write_end;
};

// pipe2(O_CLOEXEC), both ends numbered 3 or above so that placing them onto 0, 1 and 2 in
// a child never clobbers one another. Throws std::system_error.
Pipe make_pipe();

}  // namespace process
