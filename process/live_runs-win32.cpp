#include "process/live_runs.h"

namespace process {

// A Windows process needs no reap: its handle's owner lets it go by closing the handle.
std::vector<ProcessId> reap_ended_orphans() {
  return {};
}

}  // namespace process
