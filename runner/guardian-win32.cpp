#include "runner/guardian.h"

namespace runner {

// No guardian on Windows: every product runs in a job object of its own that is ended when
// its last handle closes (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), so a suite that dies takes its
// products with it. A sandbox home left by a killed suite stays in the temporary directory.

void start_guardian() noexcept {}

void dismiss_guardian() noexcept {}

void send_to_guardian(std::string_view /*line*/) noexcept {}

}  // namespace runner
