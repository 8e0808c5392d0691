// The catalogue of faults faulty_vrel can be told to have, by name.
#pragma once

#include <string_view>

#include "behaviour.h"

namespace faulty_vrel {

// Applies the faults named in NAMES ("" for none, "a+b" for several, in order) to the
// default behaviour. Throws std::invalid_argument on an unknown name.
Behaviour behaviour_for(std::string_view names);

}  // namespace faulty_vrel
