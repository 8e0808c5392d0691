// This process's own id, as the platform reports it.
#pragma once

#include "process/process_id.h"

namespace process {

ProcessId current_process_id() noexcept;

}  // namespace process
