// Windows: starting a child without a shell, in a job object of its own that holds every
// process it starts, with only its three standard handles inherited.
#pragma once

#include "base/unique_handle.h"
#include "process/command.h"
#include "process/process_id.h"

namespace process {

// The handles that become the child's standard input, output and error; inheritable.
struct StandardHandles {
  base::UniqueHandle::Handle input;
  base::UniqueHandle::Handle output;
  base::UniqueHandle::Handle error;
};

struct SpawnedChild {
  base::UniqueHandle job;      // closing it ends every process in it
  base::UniqueHandle process;  // the child itself
  ProcessId pid = 0;
};

// Starts `command` (the program as given, made absolute: no PATH search) suspended, puts
// it into a new job that allows no breakaway and ends its processes when its last handle
// closes, and only then lets it run, so that nothing it starts is ever outside the job.
// The child leads a new process group (no console Ctrl+C reaches it), inherits `streams`
// and no other handle, and gets the caller's environment (read now) with
// `command.environment` applied by the Windows rules. Throws std::system_error naming the
// call (a missing program: "CreateProcessW PROGRAM", ERROR_FILE_NOT_FOUND), or
// std::invalid_argument for an argument or path holding a NUL byte.
SpawnedChild spawn_in_job(const Command& command, StandardHandles streams);

}  // namespace process
