// Windows: the processes a given process started that are still running, found in a
// snapshot of the system's processes: how a test sees what a suite left behind, its parent
// gone or not (the snapshot keeps each process's parent id as it was at its start).
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ProcessEntry {
  unsigned long pid = 0;
  std::string program;  // the executable's file name, "vrel.exe"
};

// Throws std::system_error when the snapshot cannot be taken.
std::vector<ProcessEntry> processes_started_by(unsigned long parent);

}  // namespace test_support
