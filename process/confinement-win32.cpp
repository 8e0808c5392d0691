/*
 * Reports ABI 0 with a reason, and makes run_confined throw without ever running the step it was
 * given.
 */
#include "process/confinement.h"

#include <stdexcept>

namespace process {

const ConfinementSupport& confinement_support() {
  static const ConfinementSupport none{.abi = 0, .missing = "not available on Windows"};
  return none;
}

void run_confined(const Confinement&, const std::function<void()>&) {
  throw std::logic_error("confinement is not available on Windows");
}

}  // namespace process
