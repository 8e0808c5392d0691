#include "process/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/system_error.h"

namespace process {
namespace {

using base::UniqueFd;

// A descriptor below 3 (the caller's own 0, 1 or 2 were closed) moved to 3 or above.
UniqueFd above_standard_streams(UniqueFd fd) {
  if (fd.get() >= 3) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) base::throw_errno("fcntl");
  return UniqueFd(moved);
}

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

// pipe2(O_CLOEXEC), both ends moved to 3 or above.
PipeEnds make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) base::throw_errno("pipe2");
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  return PipeEnds{above_standard_streams(std::move(read_end)),
                  above_standard_streams(std::move(write_end))};
}

}  // namespace

StreamPipe make_input_pipe() {
  PipeEnds ends = make_pipe();
  return StreamPipe{std::move(ends.write), std::move(ends.read)};
}

StreamPipe make_output_pipe() {
  PipeEnds ends = make_pipe();
  return StreamPipe{std::move(ends.read), std::move(ends.write)};
}

}  // namespace process
