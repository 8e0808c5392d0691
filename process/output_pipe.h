// Windows: the pipes of a child's standard streams. The child's ends are inheritable (a
// spawn lists them, and only them, for the child to inherit); this process's ends are not.
#pragma once

#include "base/unique_handle.h"

namespace process {

struct StreamPipe {
  base::UniqueHandle ours;    // this process's end
  base::UniqueHandle childs;  // the end the child inherits
};

// An anonymous pipe: `childs` is the read end, for standard input. Throws
// std::system_error ("CreatePipe", "SetHandleInformation").
StreamPipe make_input_pipe();

// A named pipe of this process's own, for an output: `ours` is the read end, opened for
// overlapped I/O (so that a read can wait alongside the child and be cancelled once the
// child has ended), `childs` the write end, for ordinary blocking writes. Throws
// std::system_error ("CreateNamedPipeW", "CreateFileW").
StreamPipe make_output_pipe();

}  // namespace process
