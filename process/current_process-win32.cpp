/*
 * Returns what GetCurrentProcessId gives; that call reports no failure.
 */
#include "process/current_process.h"

#include <windows.h>

namespace process {

ProcessId current_process_id() noexcept {
  return GetCurrentProcessId();
}

}  // namespace process
