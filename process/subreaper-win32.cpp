#include "process/subreaper.h"

namespace process {

// Nothing to do: every run's processes stay in its job object, which holds the whole tree
// whatever its members do (no breakaway is allowed), so none is ever orphaned out of reach.
void become_child_subreaper() {}

}  // namespace process
