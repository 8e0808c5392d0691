/*
 * Returns what getpid gives; that call cannot fail, hence noexcept.
 */
#include "process/current_process.h"

#include <unistd.h>

namespace process {

ProcessId current_process_id() noexcept {
  return ::getpid();
}

}  // namespace process
