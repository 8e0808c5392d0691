// A small catalogue the runner's tests run: one entry per kind of outcome.
#pragma once

#include <span>

#include "runner/entry.h"

namespace runner_test {

// In order: alpha (passes), beta (fails, two-line message), gamma (ignored with a reason,
// passes when run), delta (ignored without one, fails when run), throws_int (throws a
// non-std exception), equality (EqualityFailure), notes (fails after two notes),
// quiet_note (passes after a note), expected_failure (expects failure, throws),
// unexpected_pass (expects failure, returns).
std::span<const runner::Entry> sample_catalogue();

}  // namespace runner_test
