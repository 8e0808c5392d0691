// How a child ended and what it wrote.
#pragma once

#include <cstdint>
#include <optional>

#include "process/byte_buffer.h"

namespace process {

// Exactly one of: exited with a code (exit_code set), killed by a signal (signal set), or
// stopped at the time limit (signal set to SIGKILL and reached_time_limit).
struct Outcome {
  std::optional<int> exit_code;  // empty unless the child exited by itself
  std::optional<int> signal;     // the signal that ended it, when one did
  bool reached_time_limit = false;
  ByteBuffer standard_output;
  ByteBuffer standard_error;
  // Bytes read past Command::kept_output_limit and not kept.
  std::uint64_t standard_output_discarded = 0;
  std::uint64_t standard_error_discarded = 0;
};

}  // namespace process
