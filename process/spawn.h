// Starting a child without a shell, in a group of its own that holds what it starts (POSIX:
// a process group it leads; Windows: a job object that nothing leaves), with a clean start
// and only its three standard streams.
#pragma once

#include "process/command.h"
#include "process/pipe.h"
#include "process/process_id.h"

#ifdef _WIN32
#include "base/unique_handle.h"
#endif

namespace process {

// The child's ends of its pipes (pipe.h), which become its standard input, output and error.
struct StandardStreams {
  const PipeEnd& input;
  const PipeEnd& output;
  const PipeEnd& error;
};

// A child just started. The one declaration that differs by platform: on POSIX the pid is
// all there is (the caller reaps it), on Windows the handles of its job and of the child
// itself must be held as well.
#ifdef _WIN32
struct SpawnedChild {
  base::UniqueHandle job;      // closing it ends every process in it
  base::UniqueHandle process;  // the child itself
  ProcessId pid = 0;
};
#else
struct SpawnedChild {
  ProcessId pid = 0;  // also its process group's id
};
#endif

// Starts `command` (the program as given, made absolute: no PATH search) with `streams` as
// its standard streams and no other descriptor or handle, and the caller's environment
// (read now) with `command.environment` applied by the platform's rules (environment.h).
// POSIX: as the leader of a new process group, with no signal blocked and every signal at
// its default action, by posix_spawn.
// Windows: suspended, then put into a new job that allows no breakaway and ends its
// processes when its last handle closes, and only then let run, so that nothing it starts
// is ever outside the job. It leads a new process group (no console Ctrl+C reaches it).
// With `command.confinement`, the child is started confined (confinement.h; Windows: throws
// std::logic_error, as nothing can be confined there).
// Throws std::system_error naming the call (a missing program: "posix_spawn", ENOENT;
// Windows: "CreateProcessW PROGRAM", ERROR_FILE_NOT_FOUND), or std::invalid_argument for an
// argument or path holding a NUL byte.
SpawnedChild spawn(const Command& command, StandardStreams streams);

}  // namespace process
