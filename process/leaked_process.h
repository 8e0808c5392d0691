// A process a run left behind, as the leak sweep names it once it has killed it.
#pragma once

#include <string>

#include "process/process_id.h"

namespace process {

struct LeakedProcess {
  ProcessId pid = 0;
  // Its command name (/proc/PID/comm; Windows: its program's file name, "vrel.exe"), empty
  // when unreadable.
  std::string name;
};

}  // namespace process
