// What a build that reaches outside its run does, for the tests of the suite's confinement:
// it writes the file FAULTY_VREL_OUTSIDE names, connects to 127.0.0.1 at the port
// FAULTY_VREL_PORT names, or sends SIGTERM to its parent (the suite, when unwrapped).
#pragma once

#include "behaviour.h"

namespace faulty_vrel {

// Does what BEHAVIOUR asks of the above; each that is refused is a line on stderr,
// "faulty_vrel: cannot WHAT: REASON". Whether all went through.
bool reach_outside(const Behaviour& behaviour);

}  // namespace faulty_vrel
