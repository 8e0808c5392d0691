#include "process/subreaper.h"

#include <sys/prctl.h>

#include <mutex>

#include "base/system_error.h"

namespace process {

void become_child_subreaper() {
  static std::once_flag done;
  // A throw leaves the flag unset, so a later call tries again.
  std::call_once(done, [] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) != 0) base::throw_errno("prctl");
  });
}

}  // namespace process
