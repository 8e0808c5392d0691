// Making this process the subreaper of its descendants: a process that a run's product
// orphans (a double fork, a setsid'd daemon) is then handed to this process instead of to
// init, where the leak sweep can still find and reap it.
#pragma once

namespace process {

// prctl(PR_SET_CHILD_SUBREAPER, 1) the first time it succeeds; later calls do nothing.
// Ended orphans then become this process's zombies: see reap_ended_orphans.
// Throws std::system_error ("prctl"). Windows: does nothing, as a run's job holds its whole
// tree whatever its processes do.
void become_child_subreaper();

}  // namespace process
