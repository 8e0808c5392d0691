// How a child ended and what it wrote.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "process/byte_buffer.h"
#include "process/leaked_process.h"

namespace process {

// Exactly one of: exited with a code (exit_code set), killed by a signal (signal set), or
// stopped at the time limit (reached_time_limit; on POSIX exit_code stays empty whatever the
// child exited with after the SIGTERM, and signal is the one that ended it, if one did).
// Windows has no signals: the side that ends a process sets its code. exit_code is then
// always set, to GetExitCodeProcess's 32 bits read as signed (an access violation,
// 0xC0000005, is -1073741819); a run stopped at the limit (or by Child::kill_group) has its
// job ended with code 1, so it reads exit_code 1 with reached_time_limit; signal stays empty.
struct ChildResult {
  std::optional<int> exit_code;  // empty unless the child exited by itself (POSIX)
  std::optional<int> signal;     // the signal that ended it, when one did (POSIX only)
  bool reached_time_limit = false;
  // Stopped at the limit (POSIX): still running `stop_grace` after the SIGTERM, the group was
  // killed (SIGKILL); false: it ended within the grace.
  bool killed_after_grace = false;
  std::chrono::milliseconds stop_grace{0};  // the grace it was given (POSIX)
  // The suite asked the group to end (its limit, Child::ask_group_to_end) before the child
  // ended by itself: whatever was in its group died of the suite's stop (POSIX).
  bool stopped_by_suite = false;
  // The first Command::kept_output_limit bytes of each output; the bytes read past it are
  // only counted.
  ByteBuffer standard_output;
  ByteBuffer standard_error;
  std::uint64_t standard_output_discarded = 0;
  std::uint64_t standard_error_discarded = 0;
  // POSIX: what was still running in the child's group when it ended by itself, killed
  // before it was reaped (kill_left_in_group); nothing when the limit stopped the group.
  // Windows: always empty; what is left in the job is end_leaked_processes's.
  std::vector<LeakedProcess> left_in_group;
};

}  // namespace process
