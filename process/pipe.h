// The pipes of a child's standard streams. Of each, one end stays with this process and the
// other is the child's, which the spawn (spawn.h) alone hands on: neither end is ever
// inherited otherwise (POSIX: both are close-on-exec; Windows: ours is not inheritable, and
// the spawn lists the child's as the only handles to inherit).
#pragma once

#ifdef _WIN32
#include "base/unique_handle.h"
#else
#include "base/unique_fd.h"
#endif

namespace process {

// An owned pipe end. The one declaration that differs by platform: a descriptor on POSIX,
// a kernel handle on Windows.
#ifdef _WIN32
using PipeEnd = base::UniqueHandle;
#else
using PipeEnd = base::UniqueFd;
#endif

struct StreamPipe {
  PipeEnd ours;    // this process's end
  PipeEnd childs;  // the end the child gets
};

// A pipe for standard input: `childs` is the read end. Throws std::system_error naming the
// call. POSIX: pipe2(O_CLOEXEC), both ends numbered 3 or above so that placing them onto 0,
// 1 and 2 in a child never clobbers one another ("pipe2", "fcntl"). Windows: an anonymous
// pipe whose read end is made inheritable ("CreatePipe", "SetHandleInformation").
StreamPipe make_input_pipe();

// A pipe for an output: `ours` is the read end. Throws std::system_error naming the call.
// POSIX: as make_input_pipe. Windows: a named pipe of this process's own with a mebibyte's
// buffer, `ours` opened for overlapped I/O (so that a read can wait alongside the child and
// be cancelled once the child has ended), `childs` inheritable, for ordinary blocking
// writes ("CreateNamedPipeW", "CreateFileW").
StreamPipe make_output_pipe();

}  // namespace process
